// The automation objects from JScript, run by the script host against the
// local queue manager: every class by its ProgID, the session's error model
// (error 32000 caught with try and catch), put and get, units of work, a
// waiting get, typed data in host encodings, single-byte, double-byte and
// Unicode character sets, and distribution lists.
//
//   cscript //nologo suite.js QUEUE_MANAGER STOPPED_QUEUE_MANAGER
//
// QUEUE_MANAGER is the default queue manager, with a maximum message length
// of 65536 and the queues SCRIPT.DATA, SCRIPT.OTHER, SCRIPT.LIST.A,
// SCRIPT.LIST.B, SCRIPT.INHIBITED (put-inhibited) and SCRIPT.ATTRS (maximum
// depth 500, maximum message length 20000, description "orders to ship",
// default priority 4, persistent by default, back-out threshold 3), all empty;
// STOPPED_QUEUE_MANAGER exists and is stopped. The type library's constants
// (VXOO_OUTPUT and the rest) must be defined before this file: the runner
// puts them in front of it (scripts/test-home-platform).
//
// Each test is a function run inside try and catch, so an exception a test
// does not expect ends that test and is reported. The last line is
// "N passed, N failed" and the exit code the number failed: the host itself
// exits 0 when a script stops on an error it reports.
//
// The script engine reports error 32000 as the number 0x800A7D00 (negative
// as a 32-bit integer): its low 16 bits are the code. A byte array or an
// error value returned by a read cannot be shown as text, so reads past the
// end are checked by their codes only.

var QM = WScript.Arguments(0);
var STOPPED = WScript.Arguments(1);
var DATA = "SCRIPT.DATA", OTHER = "SCRIPT.OTHER", INHIBITED = "SCRIPT.INHIBITED", ATTRS = "SCRIPT.ATTRS";
// Encodings: integers, decimals and floats reversed (the native 546); all
// normal (273); normal integers and decimals with HEXF floats (785).
var NORMAL = 273, HEXF = 785;
var ZERO_ID = "000000000000000000000000000000000000000000000000";

var passed = 0, failed = 0, failures = 0;

// ---- the harness

function report(text) {
  failures++;
  WScript.Echo("      " + text);
}

function shown(v) {
  if (v === null) return "null";
  if (v === undefined) return "undefined";
  if (typeof v === "string") return "\"" + v + "\"";
  if (typeof v === "object") return "an object";
  return String(v);
}

function check(label, got, expected) {
  if (got !== expected) report(label + ": got " + shown(got) + ", expected " + shown(expected));
}

function checkCodes(label, obj, completion, reason) {
  check(label + " codes", obj.CompletionCode + "," + obj.ReasonCode, completion + "," + reason);
}

// What a caught error must be: error 32000 from the class, with the
// description the module writes.
function checkError(label, e, cls, member, completion, reason, reasonName) {
  if (e === null) {
    report(label + ": nothing was thrown");
    return;
  }
  check(label + ": error code", e.number & 0xFFFF, 32000);
  check(label + ": error number", e.number, 0x800A7D00 | 0);
  check(label + ": description", e.description, "VXAUTO200." + cls + "::" + member + " CompletionCode = " +
        completion + ", ReasonCode = " + reason + ", ReasonName = " + reasonName);
}

// The exception `action` throws, or null.
function thrown(action) {
  try {
    action();
  } catch (e) {
    return e;
  }
  return null;
}

// ---- helpers

// The message's bytes in hexadecimal, read one at a time through the object
// (a script cannot look into a byte array); the offset stays.
function contents(m) {
  var keep = m.DataOffset, s = "", n = m.MessageLength;
  m.DataOffset = 0;
  for (var i = 0; i < n; i++) {
    var b = m.ReadUnsignedByte();
    s += (b < 16 ? "0" : "") + b.toString(16);
  }
  m.DataOffset = keep;
  return s;
}

// Writes bytes given in hexadecimal (blanks allowed); the offset goes back
// to the start.
function writeHex(m, text) {
  var digits = text.replace(/ /g, "");
  for (var i = 0; i < digits.length; i += 2) m.WriteUnsignedByte(parseInt(digits.substr(i, 2), 16));
  m.DataOffset = 0;
}

function newMessage(session, encoding, ccsid) {
  var m = session.AccessMessage();
  m.Encoding = encoding;
  m.CharacterSet = ccsid;
  return m;
}

function textOf(m) {
  m.DataOffset = 0;
  return m.ReadString(m.MessageLength);
}

function putText(queue, session, text, options) {
  var m = session.AccessMessage();
  m.WriteString(text);
  var pmo = session.AccessPutMessageOptions();
  pmo.Options = options;
  queue.Put(m, pmo);
  return m;
}

// The text of the next message got with these options, or null when the get
// fails.
function getText(queue, session, options) {
  var m = session.AccessMessage();
  var gmo = session.AccessGetMessageOptions();
  gmo.Options = options;
  queue.Get(m, gmo);
  return queue.CompletionCode == VXCC_OK ? textOf(m) : null;
}

function newSession(threshold) {
  var session = new ActiveXObject("VXAUTO200.VXSession");
  session.ExceptionThreshold = threshold;
  return session;
}

// ---- the tests

var tests = [];
function test(name, body) {
  tests.push([name, body]);
}

test("every class by its ProgID", function () {
  // ProgID, the interface its objects show
  var cases = [["VXSession", "IVXSession200"], ["VXQueueManager", "IVXQueueManager500"],
               ["VXQueue", "IVXQueue500"], ["VXMessage", "IVXMessage500"],
               ["VXPutMessageOptions", "IVXPutMessageOptions500"],
               ["VXGetMessageOptions", "IVXGetMessageOptions500"],
               ["VXDistributionList", "IVXDistributionList500"]];
  for (var i = 0; i < cases.length; i++) {
    var obj = new ActiveXObject("VXAUTO200." + cases[i][0]);
    check(cases[i][0] + " is an object", typeof obj, "object");
    checkCodes(cases[i][0], obj, 0, 0);
  }
  // A message made by ProgID has the defaults of one from the session.
  var m = new ActiveXObject("VXAUTO200.VXMessage");
  var defaults = [["Encoding", VXENC_NATIVE], ["MessageType", VXMT_DATAGRAM],
                  ["Persistence", VXPER_PERSISTENCE_AS_Q_DEF], ["Priority", VXPRI_PRIORITY_AS_Q_DEF],
                  ["Expiry", VXEI_UNLIMITED], ["Format", "        "], ["MessageIdHex", ZERO_ID],
                  ["CorrelationIdHex", ZERO_ID], ["MessageLength", 0], ["DataOffset", 0]];
  for (var j = 0; j < defaults.length; j++) check(defaults[j][0], m[defaults[j][0]], defaults[j][1]);
});

test("constants of the type library", function () {
  var cases = [[VXOO_OUTPUT, 16], [VXOO_INPUT_SHARED, 2], [VXGMO_NO_SYNCPOINT, 4], [VXPMO_SYNCPOINT, 2],
               [VXMO_MATCH_CORREL_ID, 2], [VXCC_FAILED, 2], [VXRC_NO_MSG_AVAILABLE, 2033],
               [VXRC_NOT_CONNECTED, 6124], [VXCC_UNKNOWN, -1], [VXENC_NATIVE, 546]];
  for (var i = 0; i < cases.length; i++) check("constant " + i, cases[i][0], cases[i][1]);
  var session = newSession(3);
  var qm = new ActiveXObject("VXAUTO200.VXQueueManager");
  qm.Commit();
  check("reason of a commit unconnected", qm.ReasonCode, VXRC_NOT_CONNECTED);
  check("its name", qm.ReasonName, "VXRC_NOT_CONNECTED");
  check("ReasonCodeName of the constant", session.ReasonCodeName(VXRC_NO_MSG_AVAILABLE).substr(0, 21),
        "VXRC_NO_MSG_AVAILABLE");
  session.ExceptionThreshold = 2;
});

test("thresholds decide what raises", function () {
  var session = newSession(2);
  var qm = new ActiveXObject("VXAUTO200.VXQueueManager");
  function commit() { qm.Commit(); }
  function setBegin() { qm.BeginOptions = 0; }
  var cases = [
    // threshold, action, the member named, what raises or null for nothing
    [3, commit, "Commit", null],
    [2, commit, "Commit", [2, 6124, "VXRC_NOT_CONNECTED"]],
    [1, commit, "Commit", [2, 6124, "VXRC_NOT_CONNECTED"]],
    [1, setBegin, "SetBeginOptions", null],
    [0, setBegin, "SetBeginOptions", [0, 0, "VXRC_NONE"]]];
  for (var i = 0; i < cases.length; i++) {
    var c = cases[i];
    session.ExceptionThreshold = c[0];
    var e = thrown(c[1]);
    session.ExceptionThreshold = 3;
    if (c[3] === null) check("threshold " + c[0] + " " + c[2] + " throws nothing", e, null);
    else checkError("threshold " + c[0] + " " + c[2], e, "VXQueueManager", c[2], c[3][0], c[3][1], c[3][2]);
  }
  // The codes stay as they were set before the raise.
  session.ExceptionThreshold = 2;
  thrown(commit);
  checkCodes("queue manager", qm, 2, 6124);
  checkCodes("session", session, 2, 6124);
  check("session reason name", session.ReasonName, "VXRC_NOT_CONNECTED");
});

test("AccessQueueManager fails by exception or by codes", function () {
  var session = newSession(2);
  checkError("stopped", thrown(function () { session.AccessQueueManager(STOPPED); }), "VXSession",
             "AccessQueueManager", 2, 2059, "VXRC_Q_MGR_NOT_AVAILABLE");
  session.ExceptionThreshold = 3;
  check("no object from a stopped queue manager", session.AccessQueueManager(STOPPED), null);
  checkCodes("session", session, 2, 2059);
  var qm = session.AccessQueueManager(QM);
  checkCodes("a success clears the session", session, 0, 0);
  check("IsConnected", qm.IsConnected, true);
  check("a blank name connects the default", session.AccessQueueManager("").Name, QM);
  session.AccessQueueManager(QM + "." + new Array(61).join("X"));
  check("the name is cut to 48 characters, not refused", session.ReasonCode, 2058);
  session.ExceptionThreshold = 2;
});

test("errors caught with try and catch", function () {
  var session = newSession(2);
  var qm = session.AccessQueueManager(QM);
  checkError("unknown queue", thrown(function () { qm.AccessQueue("SCRIPT.NO.SUCH.QUEUE", VXOO_OUTPUT); }),
             "VXQueueManager", "AccessQueue", 2, 2085, "VXRC_UNKNOWN_OBJECT_NAME");
  var queue = qm.AccessQueue(DATA, VXOO_OUTPUT | VXOO_INPUT_SHARED);
  checkError("empty queue", thrown(function () { queue.Get(session.AccessMessage()); }), "VXQueue", "Get", 2,
             2033, "VXRC_NO_MSG_AVAILABLE");
  checkError("put of null", thrown(function () { queue.Put(null); }), "VXQueue", "Put", 2, 6108,
             "VXRC_NULL_POINTER");
  checkCodes("the queue keeps its codes", queue, 2, 6108);
  var m = session.AccessMessage();
  checkError("read of an empty message", thrown(function () { m.ReadLong(); }), "VXMessage", "ReadLong", 2,
             6114, "VXRC_INSUFFICIENT_DATA");
  checkError("byte out of range", thrown(function () { m.WriteByte(200); }), "VXMessage", "WriteByte", 2, 6003,
             "VXRC_WRITE_VALUE_ERROR");
  check("nothing was written", m.MessageLength, 0);
  // A refused set of an identifier, with its property's label.
  checkError("short message id", thrown(function () { m.MessageIdHex = "00"; }), "VXMessage",
             "SetMessageIdHex", 2, 6111, "VXRC_BINARY_DATA_LENGTH_ERROR");
});

test("queue manager connect and disconnect", function () {
  var session = newSession(3);
  var qm = new ActiveXObject("VXAUTO200.VXQueueManager");
  qm.Name = QM;
  check("MaximumMessageLength before connect", qm.MaximumMessageLength, -2);
  checkCodes("before connect", qm, 2, 6125);
  qm.Connect();
  checkCodes("connect", qm, 0, 0);
  var attributes = [["IsConnected", true], ["MaximumMessageLength", 65536], ["MaximumPriority", 9],
                    ["SyncPointAvailability", 1], ["DistributionLists", true]];
  for (var i = 0; i < attributes.length; i++) check(attributes[i][0], qm[attributes[i][0]], attributes[i][1]);
  qm.Name = "OTHER";
  checkCodes("the name is locked while connected", qm, 2, 6104);
  qm.Disconnect();
  checkCodes("disconnect", qm, 0, 0);
  check("IsConnected after", qm.IsConnected, false);
  qm.Commit();
  checkCodes("commit after disconnect", qm, 2, 6124);
  session.ExceptionThreshold = 2;
});

test("sessions share their codes", function () {
  var session = newSession(3), other = new ActiveXObject("VXAUTO200.VXSession");
  var qm = new ActiveXObject("VXAUTO200.VXQueueManager");
  qm.Commit();
  check("the other session's threshold", other.ExceptionThreshold, 3);
  checkCodes("the other session", other, 2, 6124);
  other.ClearErrorCodes();
  checkCodes("cleared through either", session, 0, 0);
  checkCodes("objects keep their own", qm, 2, 6124);
  session.ExceptionThreshold = 2;
});

test("queue open options, attributes and argument checks", function () {
  var session = newSession(3);
  var qm = session.AccessQueueManager(QM);
  var cases = [
    // open options, the queue-manager name argument (undefined: none), expected codes
    [VXOO_OUTPUT, undefined, 0, 0],
    [VXOO_INQUIRE | VXOO_SET, undefined, 0, 0],
    [VXOO_INPUT_SHARED | VXOO_BROWSE | VXOO_OUTPUT, undefined, 0, 0],
    [VXOO_OUTPUT, QM, 0, 0],
    [VXOO_OUTPUT, 7, 2, 2043],
    [VXOO_OUTPUT, "NO.SUCH.QM", 2, 2087]];
  var i, queue;
  for (i = 0; i < cases.length; i++) {
    var c = cases[i], label = "open " + c[0] + " " + c[1];
    queue = c[1] === undefined ? qm.AccessQueue(ATTRS, c[0]) : qm.AccessQueue(ATTRS, c[0], c[1]);
    checkCodes(label, qm, c[2], c[3]);
    checkCodes(label + " session", session, c[2], c[3]);
    if (c[2] == 2) {
      check(label + " gives no queue", queue, null);
      continue;
    }
    check(label + " open", queue.IsOpen + "/" + queue.Name + "/" + queue.OpenOptions, "true/" + ATTRS + "/" + c[0]);
    check(label + " queue manager name", queue.QueueManagerName, c[1] === undefined ? "" : c[1]);
    check(label + " DynamicQueueName", queue.DynamicQueueName, "AVX.*");
    queue.Close();
  }
  // Attributes through a queue opened for inquiry, as the queue was defined.
  queue = qm.AccessQueue(ATTRS, VXOO_INQUIRE);
  var attributes = [["MaximumDepth", 500], ["MaximumMessageLength", 20000], ["Description", "orders to ship"],
                    ["DefaultPriority", 4], ["DefaultPersistence", 1], ["BackoutThreshold", 3], ["QueueType", 1],
                    ["InhibitPut", 0], ["InhibitGet", 0], ["CurrentDepth", 0], ["BackoutRequeueName", ""]];
  for (i = 0; i < attributes.length; i++) {
    check(attributes[i][0], queue[attributes[i][0]], attributes[i][1]);
    checkCodes(attributes[i][0], queue, 0, 0);
  }
  // Exclusive input refuses a second opener until it closes.
  var first = qm.AccessQueue(ATTRS, VXOO_INPUT_EXCLUSIVE);
  check("a second opener", qm.AccessQueue(ATTRS, VXOO_INPUT_SHARED), null);
  checkCodes("a second opener", qm, 2, 2042);
  first.Close();
  check("after the close", qm.AccessQueue(ATTRS, VXOO_INPUT_SHARED) !== null, true);
  // Arguments are checked before anything is put or got; open options too.
  queue = qm.AccessQueue(ATTRS, VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE);
  var message = putText(queue, session, "stays", VXPMO_NO_SYNCPOINT);
  var output = qm.AccessQueue(ATTRS, VXOO_OUTPUT), inquire = qm.AccessQueue(ATTRS, VXOO_INQUIRE);
  var refusals = [
    [function () { queue.Put(null); }, queue, 6108],
    [function () { queue.Put(session); }, queue, 2043],
    [function () { queue.Put(7); }, queue, 2043],
    [function () { queue.Put(message, 5); }, queue, 2043],
    [function () { queue.Put(message, session.AccessGetMessageOptions()); }, queue, 2043],
    [function () { queue.Get(null); }, queue, 6108],
    [function () { queue.Get(session.AccessPutMessageOptions()); }, queue, 2043],
    [function () { queue.Get(message, session.AccessPutMessageOptions()); }, queue, 2043],
    [function () { queue.Get(message, session.AccessGetMessageOptions(), "ten"); }, queue, 2043],
    [function () { queue.Get(message, session.AccessGetMessageOptions(), -1); }, queue, 2005],
    [function () { output.Get(message); }, output, 6127],
    [function () { inquire.Put(message); }, inquire, 6127]];
  for (i = 0; i < refusals.length; i++) {
    refusals[i][0]();
    checkCodes("refusal " + i, refusals[i][1], 2, refusals[i][2]);
    checkCodes("refusal " + i + " session", session, 2, refusals[i][2]);
    check("refusal " + i + " depth", queue.CurrentDepth, 1);
  }
  check("the message stays", getText(queue, session, VXGMO_NO_SYNCPOINT), "stays");
  session.ExceptionThreshold = 2;
});

test("put and get text", function () {
  var session = newSession(2);
  var qm = session.AccessQueueManager(QM);
  var queue = qm.AccessQueue(DATA, VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE);
  var m = session.AccessMessage();
  m.Priority = 6;
  m.WriteString("hello, queue");
  queue.Put(m);
  checkCodes("put", queue, 0, 0);
  check("MessageIdHex is set", m.MessageIdHex != ZERO_ID, true);
  check("depth", queue.CurrentDepth, 1);
  m = session.AccessMessage();
  queue.Get(m);
  checkCodes("get", queue, 0, 0);
  check("text", textOf(m), "hello, queue");
  check("priority", m.Priority, 6);
  check("MessageLength", m.MessageLength, 12);
  check("depth after", queue.CurrentDepth, 0);
});

test("units of work", function () {
  var session = newSession(3);
  var qm = session.AccessQueueManager(QM);
  var queue = qm.AccessQueue(DATA, VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE);
  // A queue reaches its queue manager only while the queue manager object lives.
  var watcherQm = session.AccessQueueManager(QM);
  var watcher = watcherQm.AccessQueue(DATA, VXOO_INPUT_SHARED);
  // A put under syncpoint is counted, but hidden from gets until committed.
  putText(queue, session, "first", VXPMO_SYNCPOINT);
  check("depth", queue.CurrentDepth, 1);
  check("another connection gets nothing", getText(watcher, session, VXGMO_NO_SYNCPOINT), null);
  checkCodes("the other connection", watcher, 2, 2033);
  qm.Commit();
  checkCodes("commit", qm, 0, 0);
  // A get under syncpoint that is backed out returns the message, counted.
  var gmo = session.AccessGetMessageOptions();
  gmo.Options = VXGMO_SYNCPOINT;
  var m = session.AccessMessage();
  queue.Get(m, gmo);
  check("got", textOf(m), "first");
  check("BackoutCount", m.BackoutCount, 0);
  qm.Backout();
  checkCodes("backout", qm, 0, 0);
  m = session.AccessMessage();
  queue.Get(m, gmo);
  check("got again", textOf(m), "first");
  check("BackoutCount after the back-out", m.BackoutCount, 1);
  qm.Commit();
  check("the queue is empty", getText(queue, session, VXGMO_NO_SYNCPOINT), null);
  checkCodes("empty", queue, 2, 2033);
  // Begin, two puts, back out: neither stays.
  qm.Begin();
  putText(queue, session, "one", VXPMO_SYNCPOINT);
  putText(queue, session, "two", VXPMO_SYNCPOINT);
  qm.Backout();
  check("depth after backing out the puts", queue.CurrentDepth, 0);
  session.ExceptionThreshold = 2;
});

test("browse, match and truncation", function () {
  var session = newSession(3);
  var qm = session.AccessQueueManager(QM);
  var queue = qm.AccessQueue(DATA, VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE | VXOO_INQUIRE);
  var texts = ["a", "b", "c"], i;
  for (i = 0; i < texts.length; i++) putText(queue, session, texts[i], VXPMO_NO_SYNCPOINT);
  var seen = [getText(queue, session, VXGMO_BROWSE_FIRST)], t;
  while (seen.length < 5 && (t = getText(queue, session, VXGMO_BROWSE_NEXT)) !== null) seen.push(t);
  check("browsed", seen.join(","), "a,b,c");
  checkCodes("browse past the last", queue, 2, 2033);
  check("depth after browsing", queue.CurrentDepth, 3);
  while (getText(queue, session, VXGMO_NO_SYNCPOINT) !== null) {}
  // By correlation identifier and by message identifier.
  var sent = [];
  texts = ["zero", "one", "two"];
  for (i = 0; i < texts.length; i++) {
    var m = session.AccessMessage();
    m.CorrelationIdHex = ZERO_ID.substr(1) + i;
    m.WriteString(texts[i]);
    queue.Put(m);
    sent.push(m.MessageIdHex);
  }
  var gmo = session.AccessGetMessageOptions();
  gmo.MatchOptions = VXMO_MATCH_CORREL_ID;
  m = session.AccessMessage();
  m.CorrelationIdHex = ZERO_ID.substr(1) + "2";
  queue.Get(m, gmo);
  check("by correlation id", textOf(m), "two");
  gmo.MatchOptions = VXMO_MATCH_MSG_ID;
  m = session.AccessMessage();
  m.MessageIdHex = sent[1];
  queue.Get(m, gmo);
  check("by message id", textOf(m), "one");
  check("its correlation id", m.CorrelationIdHex, ZERO_ID.substr(1) + "1");
  m = session.AccessMessage();
  m.MessageIdHex = sent[1];
  queue.Get(m, gmo);
  checkCodes("that id again", queue, 2, 2033);
  gmo.MatchOptions = VXMO_NONE;
  m = session.AccessMessage();
  queue.Get(m, gmo);
  check("no matching", textOf(m), "zero");
  // Truncation: refused, then accepted.
  putText(queue, session, new Array(101).join("x"), VXPMO_NO_SYNCPOINT);
  gmo = session.AccessGetMessageOptions();
  m = session.AccessMessage();
  queue.Get(m, gmo, 10);
  checkCodes("too long for the buffer", queue, 1, 2080);
  check("depth", queue.CurrentDepth, 1);
  gmo.Options = VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_NO_SYNCPOINT;
  queue.Get(m, gmo, 10);
  checkCodes("truncated and accepted", queue, 1, 2079);
  check("lengths", m.MessageLength + "/" + m.TotalMessageLength, "10/100");
  check("text", textOf(m), "xxxxxxxxxx");
  check("depth after", queue.CurrentDepth, 0);
  session.ExceptionThreshold = 2;
});

test("a get waits for its interval", function () {
  var session = newSession(3);
  var qm = session.AccessQueueManager(QM);
  var queue = qm.AccessQueue(DATA, VXOO_OUTPUT | VXOO_INPUT_SHARED);
  var gmo = session.AccessGetMessageOptions();
  gmo.Options = VXGMO_WAIT | VXGMO_NO_SYNCPOINT;
  gmo.WaitInterval = 200;
  var started = new Date().getTime();
  queue.Get(session.AccessMessage(), gmo);
  var waited = new Date().getTime() - started;
  checkCodes("nothing came", queue, 2, 2033);
  check("waited at least 150 ms", waited >= 150, true);
  // A message already there is taken at once.
  putText(queue, session, "there", VXPMO_NO_SYNCPOINT);
  gmo.WaitInterval = 5000;
  var m = session.AccessMessage();
  started = new Date().getTime();
  queue.Get(m, gmo);
  check("got", textOf(m), "there");
  check("at once", new Date().getTime() - started < 2000, true);
  session.ExceptionThreshold = 2;
});

test("message descriptor fields", function () {
  var session = newSession(3), m = session.AccessMessage(), i, j;
  // Any 32-bit value, stored in its own field only.
  var integers = ["CharacterSet", "Encoding", "Expiry", "Feedback", "MessageType", "Persistence", "Priority",
                  "Report", "MessageFlags", "Offset", "OriginalLength", "MessageSequenceNumber"];
  var values = [-2147483648, -1, 0, 123456789, 2147483647];
  for (i = 0; i < integers.length; i++) {
    for (j = 0; j < values.length; j++) {
      var before = m.Priority;
      m[integers[i]] = values[j];
      check(integers[i] + " = " + values[j], m[integers[i]], values[j]);
      if (integers[i] != "Priority") check(integers[i] + " leaves Priority", m.Priority, before);
    }
  }
  // Text fields: cut silently at their width, trailing blanks removed but
  // for Format, which is padded with blanks.
  var texts = [["ApplicationIdData", 32], ["ApplicationOriginData", 4], ["Format", 8], ["PutApplicationName", 28],
               ["ReplyToQueueManagerName", 48], ["ReplyToQueueName", 48], ["UserId", 12]];
  for (i = 0; i < texts.length; i++) {
    var name = texts[i][0], width = texts[i][1], full = "";
    for (j = 0; j < width; j++) full += String.fromCharCode(65 + j % 26);
    var pad = name == "Format" ? " " : "";
    var padding = function (n) { return new Array(n + 1).join(pad); };
    var cases = [[full, full], ["AB", "AB" + padding(width - 2)], [full + "XYZ", full],
                 ["A B  ", "A B" + padding(width - 3)], ["", padding(width)]];
    for (j = 0; j < cases.length; j++) {
      m[name] = cases[j][0];
      check(name + " set to \"" + cases[j][0] + "\"", m[name], cases[j][1]);
      checkCodes(name, m, 0, 0);
    }
  }
  // Identifiers by hexadecimal, in either case; refused sets leave them whole.
  var ids = [["AccountingToken", 32], ["CorrelationId", 24], ["GroupId", 24], ["MessageId", 24]];
  for (i = 0; i < ids.length; i++) {
    var field = ids[i][0] + "Hex", digits = 2 * ids[i][1], old = "";
    for (j = 1; j <= ids[i][1]; j++) old += (j < 16 ? "0" : "") + j.toString(16).toUpperCase();
    m[field] = old.toLowerCase();
    check(field + " in lower case", m[field], old);
    var zeros = new Array(digits + 1).join("0");
    var refused = [[zeros.substr(2), 6111], [zeros + "00", 6111], [zeros.substr(1), 6111],
                   ["G" + zeros.substr(1), 2007], [zeros.substr(1) + "g", 2007],
                   [zeros.substr(0, 20) + " " + zeros.substr(21), 2007]];
    for (j = 0; j < refused.length; j++) {
      m[field] = refused[j][0];
      checkCodes(field + " refused " + j, m, 2, refused[j][1]);
      check(field + " whole after refusal " + j, m[field], old);
    }
    m[field] = "";
    check(field + " cleared", m[field], zeros);
  }
  session.ExceptionThreshold = 2;
});

test("typed values in each encoding", function () {
  var session = newSession(3);
  var cases = [
    // writer, value, encoding, bytes written, reader, value read back
    ["WriteLong", 1, VXENC_NATIVE, "01000000", "ReadLong", 1],
    ["WriteLong", 1, NORMAL, "00000001", "ReadLong", 1],
    ["WriteLong", -2147483648, NORMAL, "80000000", "ReadInt4", -2147483648],
    ["WriteInt4", 2147483647, VXENC_NATIVE, "ffffff7f", "ReadLong", 2147483647],
    ["WriteShort", -2, NORMAL, "fffe", "ReadUint2", 65534],
    ["WriteInt2", -32768, VXENC_NATIVE, "0080", "ReadShort", -32768],
    ["WriteUint2", 65535, VXENC_NATIVE, "ffff", "ReadInt2", -1],
    ["WriteUint2", 0x1234, NORMAL, "1234", "ReadUint2", 0x1234],
    ["WriteUnsignedByte", 200, VXENC_NATIVE, "c8", "ReadByte", -56],
    ["WriteByte", -128, NORMAL, "80", "ReadUnsignedByte", 128],
    ["WriteBoolean", true, VXENC_NATIVE, "01", "ReadBoolean", true],
    ["WriteBoolean", 7, VXENC_NATIVE, "01", "ReadBoolean", true],
    ["WriteBoolean", false, VXENC_NATIVE, "00", "ReadBoolean", false],
    ["WriteDecimal2", -123, VXENC_NATIVE, "3d12", "ReadDecimal2", -123],
    ["WriteDecimal2", -123, NORMAL, "123d", "ReadDecimal2", -123],
    ["WriteDecimal2", 0, NORMAL, "000c", "ReadDecimal2", 0],
    ["WriteDecimal4", 9999999, NORMAL, "9999999c", "ReadDecimal4", 9999999],
    ["WriteDecimal4", -1234567, VXENC_NATIVE, "7d563412", "ReadDecimal4", -1234567],
    ["WriteFloat", 1.5, VXENC_NATIVE, "0000c03f", "ReadFloat", 1.5],
    ["WriteFloat", 1.5, NORMAL, "3fc00000", "ReadFloat", 1.5],
    ["WriteFloat", 1.5, HEXF, "41180000", "ReadFloat", 1.5],
    ["WriteDouble", 0.1, VXENC_NATIVE, "9a9999999999b93f", "ReadDouble", 0.1],
    ["WriteDouble", -0.1, NORMAL, "bfb999999999999a", "ReadDouble", -0.1],
    ["WriteDouble", 1.0, HEXF, "4110000000000000", "ReadDouble", 1.0],
    ["WriteDouble", -100.0, HEXF, "c264000000000000", "ReadDouble", -100.0],
    ["WriteDouble4", 0.5, VXENC_NATIVE, "0000003f", "ReadDouble4", 0.5],
    ["WriteDouble4", 0.1, HEXF, "40199999", "ReadDouble4", 0x199999 / Math.pow(16, 6)]];
  for (var i = 0; i < cases.length; i++) {
    var c = cases[i], label = c[0] + "(" + c[1] + ") in " + c[2];
    var m = newMessage(session, c[2], 0);
    m[c[0]](c[1]);
    checkCodes(label, m, 0, 0);
    check(label + " bytes", contents(m), c[3]);
    check(label + " offset", m.DataOffset, c[3].length / 2);
    m.DataOffset = 0;
    var got = m[c[4]]();
    checkCodes(label + " read", m, 0, 0);
    check(label + " " + c[4], got, c[5]);
    check(label + " DataLength", m.DataLength, 0);
  }
  // A double beyond a single's range still has a short HEXF form, cut to six
  // hexadecimal digits: never above the value.
  m = newMessage(session, HEXF, 0);
  m.WriteDouble4(1e39);
  m.DataOffset = 0;
  got = m.ReadDouble4();
  check("1e39 in short HEXF is not above it", got <= 1e39, true);
  check("... and within a millionth", Math.abs(got / 1e39 - 1) < 1e-6, true);
  // The encoding is taken at each call.
  m = newMessage(session, NORMAL, 0);
  m.WriteLong(1);
  m.Encoding = VXENC_NATIVE;
  m.WriteLong(1);
  check("two encodings", contents(m), "0000000101000000");
  m.DataOffset = 0;
  check("read in the second", m.ReadLong(), 16777216);
  session.ExceptionThreshold = 2;
});

test("bytes read in each encoding, bad bytes and reads past the end", function () {
  var session = newSession(3);
  var cases = [
    // bytes, encoding, reader, value, completion, reason (bad bytes are consumed)
    ["7f", VXENC_NATIVE, "ReadBoolean", true, 0, 0],
    ["12 3f", NORMAL, "ReadDecimal2", 123, 0, 0],
    ["3b 12", VXENC_NATIVE, "ReadDecimal2", -123, 0, 0],
    ["42 64 00 00", HEXF, "ReadFloat", 100, 0, 0],
    ["c2 64 00 00", HEXF, "ReadDouble4", -100, 0, 0],
    ["00 00 00 00 00 00 00 00", HEXF, "ReadDouble", 0, 0, 0],
    ["12 35", NORMAL, "ReadDecimal2", 0, 2, 6004],
    ["1a 3c", NORMAL, "ReadDecimal2", 0, 2, 6004],
    ["00 00 0a 0c", NORMAL, "ReadDecimal4", 0, 2, 6004],
    ["12 3c", 2 + 48 + 512, "ReadDecimal2", 0, 2, 2113],
    ["00 00 80 3f", 2 + 32 + 1024, "ReadFloat", 0, 2, 2114],
    ["7f 80 00 00", NORMAL, "ReadFloat", 0, 2, 6005],
    ["ff ff ff 7f", VXENC_NATIVE, "ReadDouble4", 0, 2, 6005],
    ["7f ff ff ff", HEXF, "ReadFloat", 0, 2, 6005],
    ["00 00 00 00 00 00 f8 7f", VXENC_NATIVE, "ReadDouble", 0, 2, 6005]];
  for (var i = 0; i < cases.length; i++) {
    var c = cases[i], m = newMessage(session, c[1], 0);
    writeHex(m, c[0]);
    check(c[2] + " of " + c[0], m[c[2]](), c[3]);
    checkCodes(c[2] + " of " + c[0], m, c[4], c[5]);
    check(c[2] + " of " + c[0] + " consumed", m.DataOffset, m.MessageLength);
  }
  // Past the end: 6114, zero (false for a Boolean), nothing consumed.
  var reads = [["ReadByte", 1, 0], ["ReadUnsignedByte", 1, 0], ["ReadBoolean", 1, false], ["ReadShort", 2, 0],
               ["ReadInt2", 2, 0], ["ReadUint2", 2, 0], ["ReadDecimal2", 2, 0], ["ReadLong", 4, 0],
               ["ReadInt4", 4, 0], ["ReadDecimal4", 4, 0], ["ReadFloat", 4, 0], ["ReadDouble4", 4, 0],
               ["ReadDouble", 8, 0]];
  for (i = 0; i < reads.length; i++) {
    var r = reads[i];
    m = newMessage(session, VXENC_NATIVE, 0);
    writeHex(m, "2a" + new Array(r[1]).join("11"));
    m.ReadUnsignedByte();
    check(r[0] + " past the end", m[r[0]](), r[2]);
    checkCodes(r[0] + " past the end", m, 2, 6114);
    check(r[0] + " offset and DataLength", m.DataOffset + "/" + m.DataLength, "1/" + (r[1] - 1));
  }
  m = newMessage(session, VXENC_NATIVE, 819);
  writeHex(m, "61626364");
  m.DataOffset = 1;
  var strings = [[function () { m.ReadString(4); }, 6114], [function () { m.ReadString(-1); }, 6117],
                 [function () { m.ReadNullTerminatedString(4); }, 6114]];
  for (i = 0; i < strings.length; i++) {
    strings[i][0]();
    checkCodes("string read " + i, m, 2, strings[i][1]);
    check("string read " + i + " offset", m.DataOffset, 1);
  }
  session.ExceptionThreshold = 2;
});

test("refused writes change nothing", function () {
  var session = newSession(3);
  var cases = [
    // encoding, writer, arguments, reason
    [VXENC_NATIVE, "WriteByte", [200], 6003], [VXENC_NATIVE, "WriteByte", [-129], 6003],
    [VXENC_NATIVE, "WriteUnsignedByte", [-1], 6003], [VXENC_NATIVE, "WriteUnsignedByte", [256], 6003],
    [VXENC_NATIVE, "WriteUint2", [65536], 6003], [VXENC_NATIVE, "WriteUint2", [-1], 6003],
    [VXENC_NATIVE, "WriteDecimal2", [1000], 6003], [VXENC_NATIVE, "WriteDecimal2", [-1000], 6003],
    [VXENC_NATIVE, "WriteDecimal4", [10000000], 6003], [2 + 48 + 512, "WriteDecimal2", [1000], 6003],
    [2 + 48 + 512, "WriteDecimal4", [1], 2117], [VXENC_NATIVE, "WriteDouble4", [1e39], 6003],
    [HEXF, "WriteDouble4", [1e76], 6003], [HEXF, "WriteDouble", [Math.pow(16, 63)], 6003],
    [HEXF, "WriteDouble", [-1e300], 6003], [HEXF, "WriteDouble", [1e-80], 6003],
    [HEXF, "WriteDouble", [Infinity], 6003], [HEXF, "WriteDouble", [NaN], 6003],
    [2 + 32 + 1024, "WriteFloat", [1.0], 2118], [2 + 32 + 1024, "WriteDouble", [1.0], 2118],
    [VXENC_NATIVE, "WriteNullTerminatedString", ["abc", 2], 6003],
    [VXENC_NATIVE, "WriteNullTerminatedString", ["abc", -1], 6117],
    [VXENC_NATIVE, "Write", [5], 2043], [VXENC_NATIVE, "Write", ["text"], 2043]];
  for (var i = 0; i < cases.length; i++) {
    var c = cases[i], label = c[1] + "(" + c[2].join(", ") + ") in " + c[0];
    var m = newMessage(session, c[0], 0);
    writeHex(m, "010203");
    m.DataOffset = 1;
    if (c[2].length == 1) m[c[1]](c[2][0]);
    else m[c[1]](c[2][0], c[2][1]);
    checkCodes(label, m, 2, c[3]);
    checkCodes(label + " session", session, 2, c[3]);
    check(label + " bytes and offset", contents(m) + "@" + m.DataOffset, "010203@1");
  }
  session.ExceptionThreshold = 2;
});

test("text in single-byte, Unicode and mixed double-byte character sets", function () {
  var session = newSession(3);
  var cases = [
    // text, character set, the bytes stored
    ["Hello, world", 819, "48656c6c6f2c20776f726c64"],
    ["Hello, world", 0, "48656c6c6f2c20776f726c64"],
    ["Hello, world", 500, "c8859393966b40a696999384"],
    ["Gr\u00fc\u00dfe \u00a35", 37, "c799dc598540b1f5"],
    ["Gr\u00fc\u00dfe \u20ac5", 1140, "c799dc5985409ff5"],
    ["", 500, ""]];
  for (var i = 0; i < cases.length; i++) {
    var c = cases[i], m = newMessage(session, VXENC_NATIVE, c[1]);
    m.WriteString(c[0]);
    check("bytes in " + c[1], contents(m), c[2]);
    check("read back in " + c[1], textOf(m), c[0]);
    checkCodes("in " + c[1], m, 0, 0);
  }
  // Unicode in the byte order of the integer encoding.
  var unicode = [[1200, NORMAL, "AB", "00410042"], [1200, VXENC_NATIVE, "\u4100\u4200", "00410042"],
                 [13488, VXENC_NATIVE, "AB", "41004200"], [13488, 0, "AB", "00410042"]];
  for (i = 0; i < unicode.length; i++) {
    var u = unicode[i];
    m = newMessage(session, u[1], u[0]);
    writeHex(m, u[3]);
    check("read " + u[0] + " in " + u[1], m.ReadString(4), u[2]);
    m.ClearMessage();
    m.WriteString(u[2]);
    check("written " + u[0] + " in " + u[1], contents(m), u[3]);
  }
  // Shift-out (0E) and shift-in (0F) bracket the double-byte run.
  var mixed = [[930, "ABC \u65e5\u672c\u8a9e 123 \uff76\uff85"], [939, "abc \u65e5\u672c\u8a9e xyz"],
               [933, "Seoul \uc11c\uc6b8 2026"], [935, "Beijing \u5317\u4eac 2026"],
               [937, "Taipei \u81fa\u5317 2026"]];
  for (i = 0; i < mixed.length; i++) {
    var ccsid = mixed[i][0], text = mixed[i][1];
    m = newMessage(session, VXENC_NATIVE, ccsid);
    m.WriteString(text);
    checkCodes("mixed " + ccsid, m, 0, 0);
    var hex = contents(m);
    check("one run in " + ccsid, (hex.match(/^(..)*?0e/) !== null) + "/" + (hex.match(/^(..)*?0f/) !== null),
          "true/true");
    check("read back in " + ccsid, textOf(m), text);
    check("MessageData in " + ccsid, m.MessageData, text);
    var length = m.MessageLength;
    m.ClearMessage();
    m.WriteNullTerminatedString(text, length + 3);
    m.WriteLong(7);
    m.DataOffset = 0;
    check("field in " + ccsid, m.ReadNullTerminatedString(length + 3), text);
    check("the value after it", m.ReadLong(), 7);
  }
  // UTF strings carry their length first, most significant byte first.
  for (i = 0; i < 2; i++) {
    m = newMessage(session, [VXENC_NATIVE, NORMAL][i], 0);
    m.WriteUTF("abc");
    m.WriteUTF("");
    m.WriteUTF("\u00e9\u20ac");
    check("UTF bytes", contents(m), "0003616263" + "0000" + "0005c3a9e282ac");
    m.DataOffset = 0;
    check("UTF read", [m.ReadUTF(), m.ReadUTF(), m.ReadUTF()].join("|"), "abc||\u00e9\u20ac");
  }
  // A character set missing from the tables: 2119, nothing written.
  m = newMessage(session, VXENC_NATIVE, 9999);
  m.WriteString("abc");
  checkCodes("no such character set", m, 2, 2119);
  check("nothing written", m.MessageLength, 0);
  session.ExceptionThreshold = 2;
});

// Every kind of value, written in one encoding and character set and read
// back equal, in a message of its own and after a put and a get.
var VALUES = [["Long", -123456789], ["Short", -2], ["String", "Hello, world"], ["Byte", -5],
              ["UnsignedByte", 250], ["Uint2", 65000], ["Boolean", true], ["Decimal2", -999],
              ["Decimal4", 1234567], ["Float", 0.25], ["Double", -1234.5678], ["Double4", 2.5],
              ["UTF", "caf\u00e9 \u20ac"], ["NullTerminatedString", "abc"], ["Int2", 12345], ["Int4", -1]];

function writeAll(m) {
  for (var i = 0; i < VALUES.length; i++) {
    var kind = VALUES[i][0];
    if (kind == "NullTerminatedString") m.WriteNullTerminatedString(VALUES[i][1], 8);
    else m["Write" + kind](VALUES[i][1]);
    checkCodes("Write" + kind, m, 0, 0);
  }
}

function readAll(label, m) {
  for (var i = 0; i < VALUES.length; i++) {
    var kind = VALUES[i][0], got;
    if (kind == "String") got = m.ReadString(12);
    else if (kind == "NullTerminatedString") got = m.ReadNullTerminatedString(8);
    else got = m["Read" + kind]();
    checkCodes(label + " Read" + kind, m, 0, 0);
    check(label + " Read" + kind, got, VALUES[i][1]);
  }
  check(label + " DataLength", m.DataLength, 0);
}

test("typed sequences put and got", function () {
  var session = newSession(3);
  var layouts = [[VXENC_NATIVE, 500], [VXENC_NATIVE, 1140], [NORMAL, 37], [HEXF, 500]], i, m;
  for (i = 0; i < layouts.length; i++) {
    var label = layouts[i][0] + "/" + layouts[i][1];
    m = newMessage(session, layouts[i][0], layouts[i][1]);
    writeAll(m);
    check(label + " EBCDIC text in the bytes", contents(m).indexOf("c8859393966b40a696999384") >= 0, true);
    m.DataOffset = 0;
    readAll(label, m);
  }
  var qm = session.AccessQueueManager(QM);
  var out = qm.AccessQueue(OTHER, VXOO_OUTPUT), into = qm.AccessQueue(OTHER, VXOO_INPUT_AS_Q_DEF);
  layouts = [[VXENC_NATIVE, 500], [HEXF, 37]];
  for (i = 0; i < layouts.length; i++) {
    label = "put and got " + layouts[i][0] + "/" + layouts[i][1];
    m = newMessage(session, layouts[i][0], layouts[i][1]);
    writeAll(m);
    out.Put(m);
    checkCodes(label + " put", out, 0, 0);
    var got = session.AccessMessage();
    into.Get(got);
    checkCodes(label + " get", into, 0, 0);
    // The descriptor says how the data is laid out; the bytes are the ones put.
    check(label + " layout", got.Encoding + "/" + got.CharacterSet, layouts[i][0] + "/" + layouts[i][1]);
    check(label + " bytes", contents(got), contents(m));
    check(label + " offset", got.DataOffset, 0);
    readAll(label, got);
  }
  session.ExceptionThreshold = 2;
});

test("distribution list with per-item results", function () {
  var session = newSession(3);
  var qm = session.AccessQueueManager(QM);
  var dl = qm.AddDistributionList();
  var names = ["SCRIPT.LIST.A", "SCRIPT.LIST.B", INHIBITED], items = [], i;
  for (i = 0; i < names.length; i++) items.push(dl.AddDistributionListItem(names[i]));
  // The items run from the newest to the oldest.
  var walk = [];
  for (var item = dl.FirstDistributionListItem; item !== null; item = item.NextDistributionListItem)
    walk.push(item.QueueName);
  check("chain", walk.join(" "), INHIBITED + " SCRIPT.LIST.B SCRIPT.LIST.A");
  check("the first has no previous", items[2].PreviousDistributionListItem, null);
  check("the oldest's previous", items[0].PreviousDistributionListItem.QueueName, "SCRIPT.LIST.B");
  check("open options before open", dl.OpenOptions, VXOO_INQUIRE);
  dl.Open();
  checkCodes("open", dl, 0, 0);
  check("open options", dl.OpenOptions, VXOO_OUTPUT);
  var m = session.AccessMessage();
  m.WriteString("one to many");
  var pmo = session.AccessPutMessageOptions();
  pmo.Options = VXPMO_NEW_MSG_ID | VXPMO_NO_SYNCPOINT;
  dl.Put(m, pmo);
  // Some destinations took it, one did not.
  checkCodes("put", dl, VXCC_WARNING, VXRC_MULTIPLE_REASONS);
  checkCodes("session", session, 1, 2136);
  checkCodes("item A", items[0], 0, 0);
  checkCodes("item B", items[1], 0, 0);
  checkCodes("inhibited item", items[2], VXCC_FAILED, VXRC_PUT_INHIBITED);
  check("item reason name", items[2].ReasonName, "VXRC_PUT_INHIBITED");
  var ids = [items[0].MessageIdHex, items[1].MessageIdHex];
  check("message ids given", ids[0] != ZERO_ID && ids[1] != ZERO_ID, true);
  check("each its own id", ids[0] != ids[1], true);
  var gmo = session.AccessGetMessageOptions();
  gmo.Options = VXGMO_NO_SYNCPOINT;
  gmo.MatchOptions = VXMO_MATCH_MSG_ID;
  for (i = 0; i < 2; i++) {
    var queue = qm.AccessQueue(names[i], VXOO_INPUT_SHARED);
    m = session.AccessMessage();
    m.MessageIdHex = ids[i];
    queue.Get(m, gmo);
    checkCodes(names[i] + " get", queue, 0, 0);
    check(names[i] + " holds", textOf(m), "one to many");
  }
  dl.Close();
  checkCodes("close", dl, 0, 0);
  // Refusals, each on the object that tells.
  var unbound = new ActiveXObject("VXAUTO200.VXDistributionList"), empty = qm.AddDistributionList();
  var refusals = [
    [function () { unbound.AddDistributionListItem("SCRIPT.LIST.A"); }, unbound, 6109],
    [function () { dl.AddDistributionListItem("SCRIPT.LIST.A", 5); }, dl, 2043],
    [function () { empty.Open(); }, empty, 6126],
    [function () { dl.Put(session.AccessMessage()); }, dl, 6125],
    [function () { dl.Put(null); }, dl, 6108],
    [function () { items[0].MessageIdHex = new Array(48).join("A"); }, items[0], 6111],
    [function () { items[0].CorrelationIdHex = new Array(49).join("G"); }, items[0], 2007]];
  for (i = 0; i < refusals.length; i++) {
    refusals[i][0]();
    checkCodes("refusal " + i, refusals[i][1], 2, refusals[i][2]);
  }
  // A list made by its ProgID works once bound.
  dl = new ActiveXObject("VXAUTO200.VXDistributionList");
  check("unbound", dl.ConnectionReference, null);
  dl.ConnectionReference = qm;
  check("bound", dl.ConnectionReference.Name, QM);
  item = dl.AddDistributionListItem("SCRIPT.LIST.A", QM);
  check("the item's queue manager", item.QueueManagerName, QM);
  dl.Open();
  m = session.AccessMessage();
  m.WriteString("bound later");
  dl.Put(m);
  checkCodes("put when bound", dl, 0, 0);
  check("bound list delivered",
        getText(qm.AccessQueue("SCRIPT.LIST.A", VXOO_INPUT_SHARED), session, VXGMO_NO_SYNCPOINT), "bound later");
  session.ExceptionThreshold = 2;
});

// ---- the run

for (var t = 0; t < tests.length; t++) {
  failures = 0;
  try {
    tests[t][1]();
  } catch (e) {
    report("unexpected exception " + (e.number & 0xFFFF) + " (" + e.number + "): " + e.description);
  }
  if (failures == 0) {
    passed++;
    WScript.Echo("ok    " + tests[t][0]);
  } else {
    failed++;
    WScript.Echo("FAIL  " + tests[t][0]);
  }
}
WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
