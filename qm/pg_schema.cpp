#include "qm/pg_schema.h"

#include <cstdlib>

#include "platform/registry/registry.h"
#include "qm/identifiers.h"
#include "qm/paths.h"

namespace vx::qm::pg {

namespace {

constexpr const char* kCatalog = R"sql(
CREATE SCHEMA IF NOT EXISTS vxqm;
CREATE TABLE IF NOT EXISTS vxqm.queue_managers (
  name text PRIMARY KEY,
  is_default boolean NOT NULL DEFAULT false,
  lock_space serial NOT NULL UNIQUE
);
)sql";

// The tables of one queue manager, made in its own schema (the search
// path names it). The message states are as in the SQLite store; the depth
// is kept apart (kDepth).
constexpr const char* kTables = R"sql(
CREATE TABLE qmgr (
  id integer PRIMARY KEY CHECK (id = 1),
  name text NOT NULL,
  description text NOT NULL DEFAULT '',
  running bigint NOT NULL DEFAULT 1,
  creation_date text NOT NULL DEFAULT '',
  creation_time text NOT NULL DEFAULT '',
  ccsid bigint NOT NULL DEFAULT 1208,
  command_level bigint NOT NULL DEFAULT 500,
  platform bigint NOT NULL DEFAULT 3,
  max_handles bigint NOT NULL DEFAULT 256,
  max_msg_length bigint NOT NULL DEFAULT 4194304,
  max_priority bigint NOT NULL DEFAULT 9,
  max_uncommitted bigint NOT NULL DEFAULT 10000,
  syncpoint bigint NOT NULL DEFAULT 1,
  dist_lists bigint NOT NULL DEFAULT 1,
  trigger_interval bigint NOT NULL DEFAULT 999999999,
  authority_event bigint NOT NULL DEFAULT 0,
  inhibit_event bigint NOT NULL DEFAULT 0,
  local_event bigint NOT NULL DEFAULT 0,
  performance_event bigint NOT NULL DEFAULT 0,
  remote_event bigint NOT NULL DEFAULT 0,
  start_stop_event bigint NOT NULL DEFAULT 1,
  channel_auto_def bigint NOT NULL DEFAULT 0,
  channel_auto_def_event bigint NOT NULL DEFAULT 0,
  channel_auto_def_exit text NOT NULL DEFAULT '',
  command_input_q_name text NOT NULL DEFAULT 'VXQM.COMMAND.INPUT',
  dead_letter_q_name text NOT NULL DEFAULT '',
  def_xmit_q_name text NOT NULL DEFAULT '',
  next_dynamic bigint NOT NULL DEFAULT 0,
  lock_space integer NOT NULL
);
CREATE TABLE queues (
  qid bigserial PRIMARY KEY,
  name text NOT NULL UNIQUE,
  type bigint NOT NULL,
  description text NOT NULL DEFAULT '',
  base_q_name text NOT NULL DEFAULT '',
  definition_type bigint NOT NULL DEFAULT 1,
  owner bigint NOT NULL DEFAULT 0,
  max_depth bigint NOT NULL DEFAULT 5000,
  max_msg_length bigint NOT NULL DEFAULT 4194304,
  inhibit_get bigint NOT NULL DEFAULT 0,
  inhibit_put bigint NOT NULL DEFAULT 0,
  def_priority bigint NOT NULL DEFAULT 0,
  def_persistence bigint NOT NULL DEFAULT 0,
  def_input_open_option bigint NOT NULL DEFAULT 2,
  shareability bigint NOT NULL DEFAULT 1,
  msg_delivery_sequence bigint NOT NULL DEFAULT 0,
  backout_threshold bigint NOT NULL DEFAULT 0,
  backout_requeue_name text NOT NULL DEFAULT '',
  harden_get_backout bigint NOT NULL DEFAULT 1,
  initiation_q_name text NOT NULL DEFAULT '',
  process_name text NOT NULL DEFAULT '',
  trigger_control bigint NOT NULL DEFAULT 0,
  trigger_type bigint NOT NULL DEFAULT 1,
  trigger_depth bigint NOT NULL DEFAULT 1,
  trigger_msg_priority bigint NOT NULL DEFAULT 0,
  trigger_data text NOT NULL DEFAULT '',
  retention_interval bigint NOT NULL DEFAULT 999999999,
  scope bigint NOT NULL DEFAULT 1,
  usage bigint NOT NULL DEFAULT 0,
  depth_high_limit bigint NOT NULL DEFAULT 80,
  depth_low_limit bigint NOT NULL DEFAULT 20,
  depth_high_event bigint NOT NULL DEFAULT 0,
  depth_low_event bigint NOT NULL DEFAULT 0,
  depth_max_event bigint NOT NULL DEFAULT 1,
  service_interval bigint NOT NULL DEFAULT 999999999,
  service_interval_event bigint NOT NULL DEFAULT 0,
  remote_q_name text NOT NULL DEFAULT '',
  remote_q_mgr_name text NOT NULL DEFAULT '',
  xmit_q_name text NOT NULL DEFAULT '',
  creation_date text NOT NULL DEFAULT '',
  creation_time text NOT NULL DEFAULT ''
);
CREATE SEQUENCE message_seq;
CREATE TABLE messages (
  seq bigint NOT NULL DEFAULT nextval('message_seq'),
  qid bigint NOT NULL,
  rank integer NOT NULL,
  state integer NOT NULL,
  uow bigint NOT NULL DEFAULT 0,
  persistent boolean NOT NULL,
  msg_id bytea NOT NULL,
  correl_id bytea NOT NULL,
  group_id bytea NOT NULL,
  msg_seq integer NOT NULL,
  backout_count integer NOT NULL DEFAULT 0,
  md bytea NOT NULL,
  data bytea NOT NULL,
  expires bigint NOT NULL DEFAULT 0,
  PRIMARY KEY (seq, persistent)
) PARTITION BY LIST (persistent);
CREATE TABLE messages_persistent PARTITION OF messages FOR VALUES IN (true);
CREATE UNLOGGED TABLE messages_transient PARTITION OF messages FOR VALUES IN (false);
CREATE INDEX messages_order ON messages (qid, state, rank DESC, seq);
CREATE INDEX messages_unit ON messages (uow) WHERE state <> 0;
CREATE INDEX messages_expiry ON messages (qid, expires) WHERE expires <> 0;
CREATE INDEX messages_msg_id ON messages (qid, msg_id, state, rank DESC, seq);
CREATE INDEX messages_correl_id ON messages (qid, correl_id, state, rank DESC, seq)
  WHERE correl_id <> '\x000000000000000000000000000000000000000000000000'::bytea;
CREATE INDEX messages_group_id ON messages (qid, group_id, state, rank DESC, seq)
  WHERE group_id <> '\x000000000000000000000000000000000000000000000000'::bytea;
CREATE TABLE connections (
  id bigserial PRIMARY KEY,
  pid bigint NOT NULL,
  backend integer NOT NULL DEFAULT 0,
  host text NOT NULL DEFAULT '',
  started text NOT NULL DEFAULT ''
);
CREATE TABLE opens (
  id bigserial PRIMARY KEY,
  conn bigint NOT NULL,
  qid bigint NOT NULL,
  input integer NOT NULL,
  output integer NOT NULL
);
CREATE INDEX opens_queue ON opens (qid);
CREATE INDEX opens_connection ON opens (conn);
CREATE UNLOGGED TABLE waiters (
  qid bigint NOT NULL,
  conn bigint NOT NULL,
  PRIMARY KEY (qid, conn)
);
)sql";

// A queue's depth (the messages visible, put in a unit and got in a unit)
// without counting its messages: the table depth holds signed counts, and
// the depth is the sum of the queue's rows. Row triggers on each message
// partition keep them; a row trigger fires whether a statement names the
// partition or the parent, so every statement that writes messages, by
// whatever path (puts straight into a partition, gets, units, expiry,
// recovery, purges, moves), changes the counts in its own transaction, and
// a reader sees the counts and the messages of the same snapshot. Their
// WHEN conditions keep the server from calling them for a change that
// leaves the count as it was (a get in a unit, a commit, a back-out of a
// get). Row triggers, not statement triggers with transition tables: most
// statements write one message, and for one row a row trigger costs a
// third as much. Each is one statement with its partition's persistence
// written in: every expression a function evaluates itself is set up again
// in each transaction.
//
// Each session writes its own shard of a queue's counts (the setting
// vxqm.depth_shard, its connection's id modulo 64; other sessions fall
// back on their backend's pid): one row per queue would be locked by every
// put and get until its commit, so all machines' calls would take turns.
// The counts are partitioned like the messages, each partition's triggers
// writing the counts of the same persistence, the non-persistent ones
// unlogged, so a server crash empties both together. No statement changes
// a message's persistence.
//
// A statement that writes many messages updates its session's count row
// once per message, and all those versions stay until the commit: the
// row's pages stay spread until a vacuum gathers them, and every read of
// the depth visits them. So the count tables are vacuumed after a little
// churn, and the admin's own bulk deletions vacuum them at once (vacuumCounts).
//
// @S@ stands for the schema: the triggers also fire for statements that
// name the tables with their schema under another search path.
constexpr const char* kDepth = R"sql(
CREATE TABLE @S@.depth (
  qid bigint NOT NULL,
  persistent boolean NOT NULL,
  shard integer NOT NULL,
  n bigint NOT NULL,
  PRIMARY KEY (qid, persistent, shard)
) PARTITION BY LIST (persistent);
CREATE TABLE @S@.depth_persistent PARTITION OF @S@.depth FOR VALUES IN (true)
  WITH (autovacuum_vacuum_scale_factor = 0, autovacuum_vacuum_threshold = 1000);
CREATE UNLOGGED TABLE @S@.depth_transient PARTITION OF @S@.depth FOR VALUES IN (false)
  WITH (autovacuum_vacuum_scale_factor = 0, autovacuum_vacuum_threshold = 1000);
@COUNTS@
-- A deleted queue's counts (zero by then) go with it.
CREATE FUNCTION @S@.depth_after_queue_delete() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
  DELETE FROM @S@.depth WHERE qid IN (SELECT qid FROM old_rows);
  RETURN NULL;
END
$f$;
CREATE TRIGGER depth_queue_delete AFTER DELETE ON @S@.queues REFERENCING OLD TABLE AS old_rows
  FOR EACH STATEMENT EXECUTE FUNCTION @S@.depth_after_queue_delete();
)sql";

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The functions and row triggers of one message partition (persistent or
// not) that keep the counts of its partition of depth.
std::string partitionCounts(bool persistent) {
  const std::string kind = persistent ? "persistent" : "transient";
  const std::string counts = "@S@.depth_" + kind, flag = persistent ? "true" : "false";
  const std::string shard =
      "coalesce(nullif(current_setting('vxqm.depth_shard', true), '')::integer, pg_backend_pid() % 64)";
  const std::string upsert = " ON CONFLICT (qid, persistent, shard) DO UPDATE SET n = d.n + excluded.n;\n";
  auto function = [&](const std::string& name, const std::string& body) {
    return "CREATE FUNCTION @S@." + name + "() RETURNS trigger LANGUAGE plpgsql AS $f$\nBEGIN\n  " + body +
           "  RETURN NULL;\nEND\n$f$;\n";
  };
  auto trigger = [&](const std::string& name, const char* event, const char* when) {
    return "CREATE TRIGGER " + name + " AFTER " + event + " ON @S@.messages_" + kind + " FOR EACH ROW WHEN (" + when +
           ") EXECUTE FUNCTION @S@." + name + "_" + kind + "();\n";
  };
  std::string sql;
  sql += function("depth_insert_" + kind, "INSERT INTO " + counts + " AS d VALUES (NEW.qid, " + flag + ", " + shard +
                                              ", 1)" + upsert);
  sql += function("depth_delete_" + kind, "INSERT INTO " + counts + " AS d VALUES (OLD.qid, " + flag + ", " + shard +
                                              ", -1)" + upsert);
  // A change of queue with the message counted both times gives two rows
  // of distinct keys; otherwise one of them is zero and left out.
  sql += function("depth_update_" + kind,
                  "INSERT INTO " + counts + " AS d SELECT q, " + flag + ", " + shard +
                      ", c FROM (VALUES (OLD.qid, CASE WHEN OLD.state <= 2 THEN -1 ELSE 0 END), "
                      "(NEW.qid, CASE WHEN NEW.state <= 2 THEN 1 ELSE 0 END)) v (q, c) WHERE c <> 0 ORDER BY q" +
                      upsert);
  sql += trigger("depth_insert", "INSERT", "NEW.state <= 2");
  sql += trigger("depth_delete", "DELETE", "OLD.state <= 2");
  sql += trigger("depth_update", "UPDATE", "(OLD.state <= 2) <> (NEW.state <= 2) OR (OLD.state <= 2 AND OLD.qid <> NEW.qid)");
  return sql;
}

std::string depthObjects(const std::string& schema) {
  std::string sql = kDepth;
  replaceAll(sql, "@COUNTS@", partitionCounts(true) + partitionCounts(false));
  replaceAll(sql, "@S@", schema);
  return sql;
}

// Runs `body` inside one transaction that holds the catalog's lock, so
// that makers and droppers of queue managers take turns (two first
// CREATE SCHEMA IF NOT EXISTS at once would collide).
template <typename Body>
bool inCatalogTransaction(Session& s, std::string& error, Body body) {
  if (!s.check(s.exec("BEGIN")) ||
      !s.check(s.exec("SELECT pg_advisory_xact_lock(5658514, 1)")) || !s.check(s.exec(kCatalog))) {
    error = s.error();
    s.exec("ROLLBACK");
    return false;
  }
  if (!body()) {
    if (error.empty()) error = s.error();
    s.exec("ROLLBACK");
    return false;
  }
  if (!s.check(s.exec("COMMIT"))) {
    error = s.error();
    return false;
  }
  return true;
}

bool exists(Session& s, const std::string& name, bool& found) {
  Result r = s.run("SELECT 1 FROM vxqm.queue_managers WHERE name = $1", {name});
  if (!s.check(r)) return false;
  found = r.rows() == 1;
  return true;
}

// True when queue manager `name` is in the catalogue; false with `error`
// naming it when it is not, or with `error` empty when the look fails.
bool known(Session& s, const std::string& name, std::string& error) {
  bool found = false;
  if (!exists(s, name, found)) return false;
  if (!found) error = "no queue manager " + name;
  return found;
}

}  // namespace

std::string schemaOf(const std::string& name) { return quoteIdentifier("vxqm:" + name); }

std::string configuredConninfo() {
  if (const char* env = std::getenv("VXQM_PG"); env != nullptr && *env) return env;
  std::string text;
  if (registry::getString(HKEY_LOCAL_MACHINE, "Software\\Corvane\\Vexor\\CurrentVersion", "PostgreSQL", text) == 0) {
    return text;
  }
  return "";
}

std::string queueChannel(std::int64_t space, std::int64_t qid) {
  return "vxqm_" + std::to_string(space) + "_" + std::to_string(qid);
}
std::string controlChannel(std::int64_t space) { return "vxqm_" + std::to_string(space) + "_control"; }

bool createQueueManager(Session& s, const std::string& name, bool makeDefault, std::string& error) {
  error.clear();
  if (!validName(name)) {
    error = "invalid queue manager name '" + name + "' (1 to 48 of A-Z a-z 0-9 . _ %)";
    return false;
  }
  return inCatalogTransaction(s, error, [&] {
    bool found = false;
    if (!exists(s, name, found)) return false;
    if (found) {
      error = "queue manager " + name + " already exists";
      return false;
    }
    Result space = s.run("INSERT INTO vxqm.queue_managers (name) VALUES ($1) RETURNING lock_space", {name});
    const std::string schema = schemaOf(name);
    if (!s.check(space) || !s.check(s.exec("CREATE SCHEMA " + schema)) ||
        !s.check(s.exec("SET LOCAL search_path = " + schema)) || !s.check(s.exec(kTables)) ||
        !s.check(s.exec(depthObjects(schema)))) {
      return false;
    }
    if (!s.check(s.run("INSERT INTO qmgr (id, name, creation_date, creation_time, lock_space) "
                       "VALUES (1, $1, $2, $3, ($4::int8)::int4)",
                       {name, creationDate(), creationTime(), space.integer(0, 0)})) ||
        !s.check(s.run("INSERT INTO queues (name, type, definition_type, description, creation_date, creation_time) "
                       "VALUES ('VXQM.DEFAULT.MODEL', 2, 3, 'default model queue', $1, $2)",
                       {creationDate(), creationTime()}))) {
      return false;
    }
    if (makeDefault) {
      return s.check(s.exec("UPDATE vxqm.queue_managers SET is_default = false WHERE is_default")) &&
             s.check(s.run("UPDATE vxqm.queue_managers SET is_default = true WHERE name = $1", {name}));
    }
    return true;
  });
}

void vacuumCounts(Session& s, const std::string& name) {
  // Outside any transaction, as a vacuum must be. A failure only leaves
  // the tidying to the server's own vacuum.
  const std::string schema = schemaOf(name);
  (void)s.exec("VACUUM " + schema + ".depth_persistent, " + schema + ".depth_transient");
}

bool bringUpToDate(Session& s, const std::string& name, std::string& error) {
  error.clear();
  return inCatalogTransaction(s, error, [&] {
    // Under the catalog's lock: a second opener waits here, then finds the
    // work done.
    const std::string schema = schemaOf(name);
    Result present = s.run("SELECT to_regclass($1) IS NOT NULL", {schema + ".depth"});
    if (!s.check(present)) return false;
    if (present.integer(0, 0) != 0) return true;
    // Writers of messages wait until the counts and their triggers are in
    // place, so the count below is the one the triggers go on from.
    return s.check(s.exec("LOCK TABLE " + schema + ".messages IN SHARE ROW EXCLUSIVE MODE")) &&
           s.check(s.exec(depthObjects(schema))) &&
           s.check(s.exec("INSERT INTO " + schema + ".depth (qid, persistent, shard, n) SELECT qid, persistent, 0, "
                          "count(*) FROM " + schema + ".messages WHERE state <= 2 GROUP BY qid, persistent"));
  });
}

bool deleteQueueManager(Session& s, const std::string& name, std::string& error) {
  error.clear();
  return inCatalogTransaction(s, error, [&] {
    if (!known(s, name, error)) return false;
    // Connections still open find their schema gone and break (2009).
    Result space = s.run("DELETE FROM vxqm.queue_managers WHERE name = $1 RETURNING lock_space", {name});
    return s.check(space) && s.check(s.exec("DROP SCHEMA " + schemaOf(name) + " CASCADE")) &&
           s.check(s.exec("NOTIFY " + controlChannel(space.integer(0, 0))));
  });
}

bool setRunning(Session& s, const std::string& name, bool running, std::string& error) {
  error.clear();
  bool started = inCatalogTransaction(s, error, [&] {
    if (!known(s, name, error)) return false;
    const std::string schema = schemaOf(name);
    Result space = s.run("SELECT lock_space, running FROM " + schema + ".qmgr FOR UPDATE");
    if (!s.check(space) || space.rows() != 1) return false;
    // A start of a running queue manager changes nothing.
    if (running && space.integer(0, 1) != 0) return true;
    if (!s.check(s.run("UPDATE " + schema + ".qmgr SET running = $1", {running ? 1 : 0}))) return false;
    if (!running) return s.check(s.exec("NOTIFY " + controlChannel(space.integer(0, 0))));
    // A start: non-persistent messages do not outlive a stop, and the units
    // of connections whose server session is gone (their advisory lock is
    // free) are backed out. Connections still holding theirs were broken
    // by the stop and back out their own units as they disconnect.
    std::vector<Param> key{space.integer(0, 0)};
    Result dead = s.run("SELECT id FROM " + schema + ".connections WHERE pg_try_advisory_xact_lock(($1::int8)::int4, id::int4)", key);
    if (!s.check(dead) || !s.check(s.exec("DELETE FROM " + schema + ".messages_transient"))) return false;
    for (int i = 0; i < dead.rows(); ++i) {
      std::vector<Param> id{dead.integer(i, 0)};
      if (!s.check(s.run("DELETE FROM " + schema + ".messages WHERE uow = $1 AND state = 1", id)) ||
          !s.check(s.run("UPDATE " + schema + ".messages SET state = 0, uow = 0, backout_count = backout_count + 1 "
                         "WHERE uow = $1 AND state = 2", id)) ||
          !s.check(s.run("DELETE FROM " + schema + ".messages WHERE qid IN (SELECT qid FROM " + schema +
                         ".queues WHERE owner = $1 AND definition_type = 3)", id)) ||
          !s.check(s.run("DELETE FROM " + schema + ".opens WHERE conn = $1 OR qid IN (SELECT qid FROM " + schema +
                         ".queues WHERE owner = $1 AND definition_type = 3)", id)) ||
          !s.check(s.run("DELETE FROM " + schema + ".queues WHERE owner = $1 AND definition_type = 3", id)) ||
          !s.check(s.run("DELETE FROM " + schema + ".waiters WHERE conn = $1", id)) ||
          !s.check(s.run("DELETE FROM " + schema + ".connections WHERE id = $1", id))) {
        return false;
      }
    }
    return true;
  });
  // A start removed every non-persistent message at once.
  if (started && running) vacuumCounts(s, name);
  return started;
}

bool listQueueManagers(Session& s, std::vector<CatalogEntry>& out, std::string& error) {
  out.clear();
  Result present = s.run("SELECT to_regclass('vxqm.queue_managers') IS NOT NULL");
  if (!s.check(present)) {
    error = s.error();
    return false;
  }
  if (present.integer(0, 0) == 0) return true;
  Result r = s.run("SELECT name, is_default FROM vxqm.queue_managers ORDER BY name");
  if (!s.check(r)) {
    error = s.error();
    return false;
  }
  for (int i = 0; i < r.rows(); ++i) {
    CatalogEntry e;
    e.name = r.text(i, 0);
    e.isDefault = r.integer(i, 1) != 0;
    Result running = s.run("SELECT running FROM " + schemaOf(e.name) + ".qmgr");
    e.running = s.check(running) && running.rows() == 1 && running.integer(0, 0) != 0;
    out.push_back(std::move(e));
  }
  return true;
}

bool defaultQueueManager(Session& s, std::string& name, std::string& error) {
  name.clear();
  Result r = s.run("SELECT name FROM vxqm.queue_managers WHERE is_default");
  if (!r.ok() && r.sqlState() == "42P01") return true;  // no catalog yet: no default
  if (!s.check(r)) {
    error = s.error();
    return false;
  }
  if (r.rows() > 0) name = r.text(0, 0);
  return true;
}

bool setDefaultQueueManager(Session& s, const std::string& name, std::string& error) {
  error.clear();
  return inCatalogTransaction(s, error, [&] {
    if (!name.empty()) {
      if (!known(s, name, error)) return false;
    }
    return s.check(s.exec("UPDATE vxqm.queue_managers SET is_default = false WHERE is_default")) &&
           (name.empty() || s.check(s.run("UPDATE vxqm.queue_managers SET is_default = true WHERE name = $1", {name})));
  });
}

}  // namespace vx::qm::pg
