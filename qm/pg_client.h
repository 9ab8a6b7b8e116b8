// A small RAII layer over libpq for the PostgreSQL store: a server session
// (PGconn) and a query result (PGresult), with parameters and results in
// binary form so that message bytes and identifiers pass unconverted.
//
// A session remembers whether its server connection was lost: a call that
// fails because the connection broke marks it, the caller reports 2009, and
// reconnect() opens a new connection with the same settings.
//
// Every statement of run() and defer() is prepared once per connection
// (in the same exchange as its first use) and then only executed, so the
// server parses it once. Statements whose result only has to be checked
// (BEGIN, an INSERT) may be deferred: they go to the server together with the next statement that
// needs its result, in one pipeline, so a get or put costs fewer round
// trips. A deferred statement that fails makes that next statement fail
// with its error. Notifications that arrive are kept by channel (a channel
// and payload once, however often it came) until taken.
// Thread-safety: a Session and its Results belong to one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/socket_wait.h"

struct pg_conn;
struct pg_result;

namespace vx::qm::pg {

// One query parameter: an integer, a text or bytes, or SQL NULL.
class Param {
 public:
  Param() = default;  // NULL
  Param(std::int64_t value);
  Param(int value) : Param(static_cast<std::int64_t>(value)) {}
  Param(std::string_view text) : kind_(kText), bytes_(text) {}
  Param(const char* text) : Param(std::string_view(text)) {}
  Param(const std::string& text) : Param(std::string_view(text)) {}
  // Bytes, sent as bytea.
  static Param bytes(const void* data, std::size_t length);

 private:
  friend class Session;
  enum Kind { kNull, kInt, kText, kBytes };
  Kind kind_ = kNull;
  std::string bytes_;  // big-endian int8, text or raw bytes
};

class Result {
 public:
  Result() = default;
  explicit Result(pg_result* result);
  Result(Result&&) noexcept;
  Result& operator=(Result&&) noexcept;
  ~Result();
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  // True when the statement ran (a command or a query with its rows).
  bool ok() const;
  int rows() const;
  // The command tag ("COMMIT", or "ROLLBACK" for a COMMIT of a failed
  // transaction).
  std::string command() const;
  // Rows touched by an INSERT, UPDATE or DELETE.
  std::int64_t affected() const;
  bool isNull(int row, int column) const;
  // An int2, int4, int8 or boolean column; 0 for NULL or another type.
  std::int64_t integer(int row, int column) const;
  // A text or bytea column's bytes, as stored.
  std::string_view bytes(int row, int column) const;
  std::string text(int row, int column) const { return std::string(bytes(row, column)); }
  // The server's message on failure, or the SQLSTATE code of the error.
  std::string error() const;
  std::string sqlState() const;

 private:
  friend class Session;
  pg_result* result_ = nullptr;
};

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // How long a connect waits for a server at most, unless `conninfo`
  // sets connect_timeout itself.
  static constexpr int kConnectTimeoutSeconds = 3;
  // Connects with libpq connection string `conninfo`. False with error()
  // set when the server cannot be reached or refuses.
  bool connect(const std::string& conninfo);
  // Drops the old connection (if any) and connects again with the same
  // settings. LISTENs must be issued again by the caller.
  bool reconnect();
  void close();
  bool isOpen() const { return conn_ != nullptr; }
  // True once a call found the server connection broken, until reconnect().
  bool lost() const { return lost_; }

  // Runs `sql` with `params` ($1, $2...), results in binary form. A failure
  // leaves the connection usable unless lost() says otherwise.
  Result run(std::string_view sql, const std::vector<Param>& params = {});
  // Runs one or more statements without parameters (text results), after
  // any deferred ones.
  Result exec(std::string_view sql);
  // Queues `sql` to be sent with the next run(), exec() or flush(). With
  // `keep`, its result goes there once it ran (a statement whose count
  // matters, sent with the COMMIT that follows it); `keep` must outlive
  // that exchange, and is not for the last statement of a flush().
  void defer(std::string_view sql, std::vector<Param> params = {}, Result* keep = nullptr);
  // Sends the deferred statements now. False (error() set) when one failed.
  bool flush();
  // Queues `sql` to be sent right after the statement of the next run(),
  // in the same exchange, in a transaction of its own when that statement
  // ends one (a COMMIT). Its result is not waited for by anyone: a failure
  // of it is only noted in error() (a broken connection still shows in
  // lost()).
  void after(std::string_view sql, std::vector<Param> params = {});
  // Forgets the deferred statements without sending them.
  void dropDeferred() {
    deferred_.clear();
    trailing_.clear();
  }
  bool hasDeferred() const { return !deferred_.empty(); }
  // Counts the exchanges with the server: it changes whenever a statement
  // (deferred ones included) has been sent.
  std::uint64_t exchanges() const { return exchanges_; }
  // True when `result` is ok; else records its error (error()), marks the
  // session lost when the connection broke, and returns false.
  bool check(const Result& result);

  // Reads what the server sent meanwhile without waiting (no round trip)
  // and keeps its notifications. False when the connection broke.
  bool pollInput();
  // Takes the kept notification of `channel`, when one came; `payloads`
  // (when given) receives its distinct payloads.
  bool takeNotification(const std::string& channel, std::set<std::string>* payloads = nullptr);
  // Sleeps until a notification of one of `channels` is kept, `cancel` is
  // raised, or `timeoutMs` passes (negative: no limit). Returns how many of
  // the channels had one (and takes them), 0 on a timeout, -1 when
  // cancelled, -2 when the connection broke. Notifications of other
  // channels stay kept.
  int waitForNotification(const std::vector<std::string>& channels, const os::CancelSignal* cancel, int timeoutMs);

  // The backend process id of the connection (pg_backend_pid()).
  int backendPid() const;
  const std::string& error() const { return error_; }
  const std::string& conninfo() const { return conninfo_; }

 private:
  struct Deferred {
    std::string sql;
    std::vector<Param> params;
    Result* keep = nullptr;
  };
  void noteFailure(const Result& result);
  void keepNotifications();
  int takeAny(const std::vector<std::string>& channels);
  // Sends the deferred statements and then `sql` (when not null) in one
  // pipeline; returns the result of `sql`, or of the first statement that
  // failed.
  Result pipeline(const std::string* sql, const std::vector<Param>* params);
  // Sends `sql` (prepared first when it is new); `preparing` receives the
  // name it is being prepared under, else stays empty.
  bool send(const std::string& sql, const std::vector<Param>& params, std::string& preparing);

  pg_conn* conn_ = nullptr;
  std::vector<Deferred> deferred_;
  std::vector<Deferred> trailing_;
  std::map<std::string, std::string, std::less<>> prepared_;  // statement text -> its name
  std::uint64_t nextName_ = 0;
  std::map<std::string, std::set<std::string>> notifications_;
  std::string conninfo_;
  std::string error_;
  bool lost_ = false;
  std::uint64_t exchanges_ = 0;
};

// Quotes `name` as an SQL identifier ("a""b").
std::string quoteIdentifier(std::string_view name);

}  // namespace vx::qm::pg
