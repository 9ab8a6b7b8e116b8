#include "qm/pg_client.h"

#include <libpq-fe.h>

#include <cstring>

#include "platform/os/ipc.h"

namespace vx::qm::pg {

namespace {
// Type oids of the columns the store reads (pg_type).
constexpr Oid kBoolOid = 16, kByteaOid = 17, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23;

std::int64_t bigEndian(const char* p, int length) {
  std::uint64_t v = 0;
  for (int i = 0; i < length; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  // Sign-extend the shorter integers.
  if (length < 8 && length > 0 && (static_cast<unsigned char>(p[0]) & 0x80)) v |= ~std::uint64_t{0} << (length * 8);
  return static_cast<std::int64_t>(v);
}
}  // namespace

Param::Param(std::int64_t value) : kind_(kInt) {
  bytes_.resize(8);
  auto u = static_cast<std::uint64_t>(value);
  for (int i = 7; i >= 0; --i) {
    bytes_[i] = static_cast<char>(u & 0xFF);
    u >>= 8;
  }
}

Param Param::bytes(const void* data, std::size_t length) {
  Param p;
  p.kind_ = kBytes;
  if (length != 0) p.bytes_.assign(static_cast<const char*>(data), length);
  return p;
}

Result::Result(pg_result* result) : result_(result) {}
Result::Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
Result& Result::operator=(Result&& other) noexcept {
  if (this != &other) {
    if (result_) PQclear(result_);
    result_ = other.result_;
    other.result_ = nullptr;
  }
  return *this;
}
Result::~Result() {
  if (result_) PQclear(result_);
}

bool Result::ok() const {
  if (!result_) return false;
  ExecStatusType s = PQresultStatus(result_);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}
int Result::rows() const { return result_ ? PQntuples(result_) : 0; }
std::string Result::command() const { return result_ ? PQcmdStatus(result_) : ""; }
std::int64_t Result::affected() const {
  const char* n = result_ ? PQcmdTuples(result_) : "";
  return *n ? std::strtoll(n, nullptr, 10) : 0;
}
bool Result::isNull(int row, int column) const {
  return !result_ || row >= PQntuples(result_) || PQgetisnull(result_, row, column);
}
std::int64_t Result::integer(int row, int column) const {
  if (isNull(row, column)) return 0;
  const char* p = PQgetvalue(result_, row, column);
  int length = PQgetlength(result_, row, column);
  if (PQfformat(result_, column) == 0) return std::strtoll(p, nullptr, 10);
  switch (PQftype(result_, column)) {
    case kInt8Oid:
    case kInt4Oid:
    case kInt2Oid:
      return bigEndian(p, length);
    case kBoolOid:
      return length > 0 && p[0] != 0;
    default:
      return 0;
  }
}
std::string_view Result::bytes(int row, int column) const {
  if (isNull(row, column)) return {};
  return {PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column))};
}
std::string Result::error() const {
  if (!result_) return "no result (out of memory or connection lost)";
  std::string e = PQresultErrorMessage(result_);
  while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
  return e;
}
std::string Result::sqlState() const {
  const char* s = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
  return s ? s : "";
}

Session::~Session() { close(); }

bool Session::connect(const std::string& conninfo) {
  close();
  prepared_.clear();
  // What was queued for, or heard on, an earlier connection is not this
  // one's (a watch's clean-up of the old session's waiter row, say).
  dropDeferred();
  notifications_.clear();
  conninfo_ = conninfo;
  // A server that is down or unreachable fails the connect within
  // kConnectTimeoutSeconds; a connect_timeout in `conninfo` (processed
  // after ours) has the last word.
  const std::string timeout = std::to_string(kConnectTimeoutSeconds);
  const char* keywords[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {timeout.c_str(), conninfo.c_str(), nullptr};
  conn_ = PQconnectdbParams(keywords, values, 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    error_ = conn_ ? PQerrorMessage(conn_) : "out of memory";
    while (!error_.empty() && error_.back() == '\n') error_.pop_back();
    close();
    lost_ = true;
    return false;
  }
  lost_ = false;
  os::closeInForkedChildren(PQsocket(conn_));
  // Notices (a schema that exists already) are not errors; keep them off
  // the caller's standard error.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  return true;
}

bool Session::reconnect() { return connect(conninfo_); }

void Session::close() {
  if (conn_) {
    os::keepInForkedChildren(PQsocket(conn_));
    PQfinish(conn_);
  }
  conn_ = nullptr;
}

void Session::noteFailure(const Result& result) {
  error_ = result.error();
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) lost_ = true;
  // Class 08 is a connection exception; 57P01..57P03 an administrator's or
  // the server's shutdown, after which the session is gone.
  std::string state = result.sqlState();
  if (state.rfind("08", 0) == 0 || state == "57P01" || state == "57P02" || state == "57P03") lost_ = true;
  // Every error the server sends has a code; one without is libpq's own (no
  // result at all, a socket that failed, a server that went away without a
  // word, as a server killed at once does). libpq may still call such a
  // connection good, but nothing sent on it can be trusted to arrive. A
  // statement skipped after an earlier failure of its pipeline is not one.
  if (result.result_ == nullptr || (state.empty() && PQresultStatus(result.result_) != PGRES_PIPELINE_ABORTED)) {
    lost_ = true;
  }
  // A fatal error ends the server session, whatever its code (an idle
  // session's timeout, say).
  const char* severity = result.result_ ? PQresultErrorField(result.result_, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
  if (severity != nullptr && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0)) {
    lost_ = true;
  }
}

bool Session::check(const Result& result) {
  if (result.ok()) return true;
  noteFailure(result);
  return false;
}

namespace {
// The arrays PQexecParams and PQsendQueryParams take, for one statement.
struct ParamArrays {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  std::vector<Oid> types;
};
}  // namespace

bool Session::send(const std::string& sql, const std::vector<Param>& params, std::string& preparing) {
  ParamArrays a;
  a.values.resize(params.size());
  a.lengths.resize(params.size());
  a.formats.resize(params.size());
  a.types.resize(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    const Param& p = params[i];
    // A text parameter's bytes end in the NUL std::string keeps after them.
    a.values[i] = p.kind_ == Param::kNull ? nullptr : p.bytes_.c_str();
    a.lengths[i] = static_cast<int>(p.bytes_.size());
    a.formats[i] = p.kind_ == Param::kText ? 0 : 1;
    a.types[i] = p.kind_ == Param::kInt ? kInt8Oid : p.kind_ == Param::kBytes ? kByteaOid : 0;
  }
  const int n = static_cast<int>(params.size());
  preparing.clear();
  auto known = prepared_.find(sql);
  std::string name;
  if (known != prepared_.end()) {
    name = known->second;
  } else {
    name = "vx" + std::to_string(++nextName_);
    if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), n, a.types.data()) != 1) return false;
    preparing = name;
  }
  return PQsendQueryPrepared(conn_, name.c_str(), n, a.values.data(), a.lengths.data(), a.formats.data(), 1) == 1;
}

Result Session::pipeline(const std::string* sql, const std::vector<Param>* params) {
  if (!conn_ || lost_) {
    lost_ = true;
    error_ = "no connection to the server";
    deferred_.clear();
    return Result();
  }
  std::vector<Deferred> batch, trailing;
  batch.swap(deferred_);
  if (sql != nullptr) trailing.swap(trailing_);
  ++exchanges_;
  auto broken = [&] {
    error_ = PQerrorMessage(conn_);
    while (!error_.empty() && error_.back() == '\n') error_.pop_back();
    // The exchange failed inside libpq (a statement it could not send, a
    // result or the sync that never came): where the server is in it is
    // unknown, so the connection is done with. libpq can still report
    // CONNECTION_OK here, when the server went away in the middle of a
    // pipeline.
    lost_ = true;
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) {
      // Whatever is still on its way is read and dropped, so the
      // connection leaves pipeline mode in a known state.
      while (PGresult* r = PQgetResult(conn_)) PQclear(r);
      PQexitPipelineMode(conn_);
    }
    if (error_.empty()) error_ = "the server connection failed";
    return Result();
  };
  // What comes back, in order: a preparation's result (named) before the
  // execution of a new statement, then each execution's.
  struct Expected {
    std::string preparing;  // a preparation of this name, for `text`
    const std::string* text = nullptr;
    Result* keep = nullptr;  // where the execution's result goes
  };
  std::vector<Expected> expected;
  if (PQenterPipelineMode(conn_) != 1) return broken();
  auto sendOne = [&](const std::string& text, const std::vector<Param>& ps, Result* keep = nullptr) {
    std::string preparing;
    if (!send(text, ps, preparing)) return false;
    if (!preparing.empty()) expected.push_back({preparing, &text});
    expected.push_back({"", nullptr, keep});
    return true;
  };
  for (const Deferred& d : batch) {
    if (!sendOne(d.sql, d.params, d.keep)) return broken();
  }
  if (sql != nullptr && !sendOne(*sql, *params)) return broken();
  // The result that counts: the statement's own, else the last deferred.
  const std::size_t counted = expected.size();
  for (const Deferred& d : trailing) {
    if (!sendOne(d.sql, d.params)) return broken();
  }
  if (PQpipelineSync(conn_) != 1) return broken();
  Result first;  // the first failure
  Result last;
  bool failed = false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Each gives its result, then a null that ends it.
    Result r(PQgetResult(conn_));
    if (r.result_ == nullptr) return broken();
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    ExecStatusType status = PQresultStatus(r.result_);
    bool good = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!expected[i].preparing.empty()) {
      // Known as prepared only once the server says so: a preparation
      // skipped after an earlier failure is made again next time.
      if (good) prepared_[*expected[i].text] = expected[i].preparing;
    }
    if (i >= counted) {
      // A trailing statement: its failure is noted, never the caller's.
      if (!good && status != PGRES_PIPELINE_ABORTED) error_ = r.error();
      continue;
    }
    if (!failed && !good) {
      failed = true;
      first = std::move(r);
      continue;
    }
    if (expected[i].keep != nullptr && good) {
      *expected[i].keep = std::move(r);
      continue;
    }
    if (i + 1 == counted) last = std::move(r);
  }
  // The sync's own result closes the pipeline.
  Result sync(PQgetResult(conn_));
  if (sync.result_ == nullptr || PQresultStatus(sync.result_) != PGRES_PIPELINE_SYNC) return broken();
  while (PGresult* extra = PQgetResult(conn_)) {
    // Nothing follows a sync; a stray result is read so that the next
    // statement finds a clean connection.
    PQclear(extra);
  }
  PQexitPipelineMode(conn_);
  keepNotifications();
  if (failed) {
    noteFailure(first);
    return first;
  }
  return last;
}

Result Session::run(std::string_view sql, const std::vector<Param>& params) {
  std::string text(sql);
  return pipeline(&text, &params);
}

Result Session::exec(std::string_view sql) {
  if (!deferred_.empty() && !flush()) return Result();
  if (!conn_ || lost_) {
    lost_ = true;
    error_ = "no connection to the server";
    return Result();
  }
  std::string text(sql);
  ++exchanges_;
  Result r(PQexec(conn_, text.c_str()));
  if (!r.ok()) noteFailure(r);
  keepNotifications();
  return r;
}

void Session::after(std::string_view sql, std::vector<Param> params) {
  trailing_.push_back({std::string(sql), std::move(params)});
}

void Session::defer(std::string_view sql, std::vector<Param> params, Result* keep) {
  deferred_.push_back({std::string(sql), std::move(params), keep});
}

bool Session::flush() {
  if (deferred_.empty()) return true;
  // Without a statement of its own the pipeline returns the last deferred
  // statement's result, or the first failure's.
  return pipeline(nullptr, nullptr).ok();
}

void Session::keepNotifications() {
  if (!conn_) return;
  while (PGnotify* n = PQnotifies(conn_)) {
    notifications_[n->relname].insert(n->extra ? n->extra : "");
    PQfreemem(n);
  }
}

bool Session::pollInput() {
  if (!conn_ || lost_) return false;
  if (PQconsumeInput(conn_) == 0 || PQstatus(conn_) != CONNECTION_OK) {
    lost_ = true;
    return false;
  }
  keepNotifications();
  return true;
}

bool Session::takeNotification(const std::string& channel, std::set<std::string>* payloads) {
  auto it = notifications_.find(channel);
  if (it == notifications_.end()) return false;
  if (payloads != nullptr) *payloads = std::move(it->second);
  notifications_.erase(it);
  return true;
}

int Session::takeAny(const std::vector<std::string>& channels) {
  int n = 0;
  for (const auto& c : channels) n += takeNotification(c) ? 1 : 0;
  return n;
}

int Session::waitForNotification(const std::vector<std::string>& channels, const os::CancelSignal* cancel,
                                 int timeoutMs) {
  if (!pollInput()) return -2;
  if (int n = takeAny(channels); n > 0) return n;
  const std::int64_t deadline = timeoutMs < 0 ? -1 : os::monotonicMicros() + std::int64_t{timeoutMs} * 1000;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      std::int64_t left = deadline - os::monotonicMicros();
      if (left <= 0) return 0;
      wait = static_cast<int>((left + 999) / 1000);
    }
    os::SocketWait what = os::SocketWait::kTimedOut;
    if (!os::waitReadable(PQsocket(conn_), cancel, wait, what).ok()) {
      lost_ = true;
      return -2;
    }
    if (what == os::SocketWait::kCancelled) return -1;
    if (what == os::SocketWait::kTimedOut) return 0;
    // Readable: a notification, another channel's, or the server's goodbye
    // (an error message while idle, then the end of the stream).
    if (!pollInput()) return -2;
    if (int n = takeAny(channels); n > 0) return n;
  }
}

int Session::backendPid() const { return conn_ ? PQbackendPID(conn_) : 0; }

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace vx::qm::pg
