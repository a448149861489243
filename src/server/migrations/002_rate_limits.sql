-- Requests per client address in the current minute, shared by every server
-- behind one load balancer.
CREATE TABLE rate_limits (
  address text PRIMARY KEY,
  window_start timestamptz NOT NULL,
  hits integer NOT NULL
);
CREATE INDEX rate_limits_window ON rate_limits (window_start);
