-- Boards are made by the operator. A board any visitor's request made is
-- kept only if it holds a flight or a seed still worth flying; the others
-- go, their dead seeds first.
DELETE FROM seeds s
  WHERE NOT EXISTS (SELECT 1 FROM flights f WHERE f.board = s.board)
    AND NOT EXISTS (SELECT 1 FROM seeds l WHERE l.board = s.board AND l.used IS NULL AND l.expires > now());
DELETE FROM boards b
  WHERE NOT EXISTS (SELECT 1 FROM flights f WHERE f.board = b.name)
    AND NOT EXISTS (SELECT 1 FROM seeds s WHERE s.board = b.name);

-- The flights refused on a seed: at the limit the seed is used up, so one
-- sky cannot be tried over and over.
ALTER TABLE seeds ADD COLUMN refusals integer NOT NULL DEFAULT 0;

-- A flight the operator took off its board stays kept, its id taken, and
-- can be put back.
ALTER TABLE flights ADD COLUMN removed timestamptz;
DROP INDEX flights_ranking;
CREATE INDEX flights_ranking ON flights (board, distance DESC, arrival) WHERE archived IS NULL AND removed IS NULL;
-- A board's flights in arrival order, for its export and its counts.
CREATE INDEX flights_board ON flights (board, arrival);

-- Refused flights, kept for a while as evidence: what was sent, by whom,
-- and why it was refused. bytes is the size sent; replay stays only while
-- the board's newest replays fit its budget.
CREATE TABLE refused_flights (
  number bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  board text NOT NULL REFERENCES boards (name),
  at timestamptz NOT NULL DEFAULT now(),
  address text NOT NULL,
  status integer NOT NULL,
  reason text NOT NULL,
  bytes integer NOT NULL,
  replay bytea
);
-- Pruning reads the oldest rows only, of the board and of its replays kept.
CREATE INDEX refused_flights_board ON refused_flights (board, number);
CREATE INDEX refused_flights_replays ON refused_flights (board, number) INCLUDE (bytes) WHERE replay IS NOT NULL;
CREATE INDEX refused_flights_at ON refused_flights (at);
-- Each board's evidence in sum, kept with it, so keeping one more refused
-- flight need not count the others. Its row is also the lock one board's
-- evidence is changed under.
CREATE TABLE refused_totals (
  board text PRIMARY KEY REFERENCES boards (name),
  kept integer NOT NULL,
  replay_bytes bigint NOT NULL
);
