-- The boards, the seeds they hand out and the flights they keep.

CREATE TABLE boards (
  name text PRIMARY KEY CHECK (name ~ '^[a-z0-9-]{1,32}$'),
  created timestamptz NOT NULL DEFAULT now()
);

-- A seed is handed out once and flown once: used stays null until a flight
-- with it is kept. 64-bit unsigned seeds are kept as the same bits signed.
CREATE TABLE seeds (
  board text NOT NULL REFERENCES boards (name),
  seed bigint NOT NULL,
  expires timestamptz NOT NULL,
  used timestamptz,
  PRIMARY KEY (board, seed)
);
CREATE INDEX seeds_expires ON seeds (expires);

-- What makes two replays the same flight: every byte but the flight's id
-- (bytes 8..23) and the checksum that covers it (the last four).
CREATE FUNCTION replay_inputs_digest(replay bytea) RETURNS bytea
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
  AS $$ SELECT sha256(substring(replay FROM 1 FOR 8) || substring(replay FROM 25 FOR octet_length(replay) - 28)) $$;

-- A flight stays once kept: archiving a board hides it from the ranking,
-- and its id stays taken. place is its place on the board when it arrived,
-- answered again to a copy that arrives later.
CREATE TABLE flights (
  id bytea PRIMARY KEY CHECK (octet_length(id) = 16),
  board text NOT NULL REFERENCES boards (name),
  seed bigint NOT NULL,
  distance integer NOT NULL,
  place integer NOT NULL DEFAULT 0,
  replay bytea NOT NULL CHECK (octet_length(replay) BETWEEN 96 AND 262144),
  inputs_digest bytea NOT NULL GENERATED ALWAYS AS (replay_inputs_digest(replay)) STORED UNIQUE,
  arrival bigint GENERATED ALWAYS AS IDENTITY UNIQUE,
  arrived timestamptz NOT NULL DEFAULT now(),
  archived timestamptz
);
CREATE INDEX flights_ranking ON flights (board, distance DESC, arrival) WHERE archived IS NULL;
