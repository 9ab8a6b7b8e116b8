// Request and reply with VXAUTO200, from JScript.
//
// The requester makes a temporary reply queue from the model queue
// VXQM.DEFAULT.MODEL and puts a request on DEMO.REQUEST naming that queue as
// its reply-to queue. A responder with a connection of its own (in the same
// script, since a script has one thread) takes the request and answers it,
// the reply's correlation id being the request's message id; the requester
// waits for the reply that matches. The reply queue is deleted when it is
// closed. Errors are caught with try and catch: error 32000 carries the
// module's description.
//
//   cscript //nologo request_reply.js [QUEUE_MANAGER]
//
// The type library's constants (VXOO_OUTPUT and the rest) come before this
// file: scripts/test-home-platform shows how.

var name = WScript.Arguments.Count() > 0 ? WScript.Arguments(0) : "";
var REQUESTS = "DEMO.REQUEST", MODEL = "VXQM.DEFAULT.MODEL";

function waitOptions(session, match) {
  var gmo = session.AccessGetMessageOptions();
  gmo.Options = VXGMO_WAIT | VXGMO_NO_SYNCPOINT;
  gmo.WaitInterval = 10000;
  gmo.MatchOptions = match;
  return gmo;
}

try {
  var session = new ActiveXObject("VXAUTO200.VXSession");
  var qm = session.AccessQueueManager(name);
  var replyQueue = qm.AccessQueue(MODEL, VXOO_INPUT_EXCLUSIVE);
  replyQueue.CloseOptions = VXCO_DELETE;
  WScript.Echo("requester: temporary reply queue " + replyQueue.Name + " from " + MODEL);

  var pmo = session.AccessPutMessageOptions();
  pmo.Options = VXPMO_NO_SYNCPOINT;
  var request = session.AccessMessage();
  request.MessageType = VXMT_REQUEST;
  request.ReplyToQueueName = replyQueue.Name;
  request.WriteString("what time is it?");
  qm.AccessQueue(REQUESTS, VXOO_OUTPUT).Put(request, pmo);
  WScript.Echo("requester: put request with message id " + request.MessageIdHex);

  // The responder: its own connection takes the request and replies.
  var responderQm = session.AccessQueueManager(name);
  var requests = responderQm.AccessQueue(REQUESTS, VXOO_INPUT_AS_Q_DEF);
  var got = session.AccessMessage();
  requests.Get(got, waitOptions(session, VXMO_NONE));
  var question = got.ReadString(got.MessageLength);
  WScript.Echo("responder: got '" + question + "', reply to " + got.ReplyToQueueName);
  var answer = session.AccessMessage();
  answer.MessageType = VXMT_REPLY;
  answer.CorrelationIdHex = got.MessageIdHex;
  answer.WriteString("answer to " + question);
  responderQm.AccessQueue(got.ReplyToQueueName, VXOO_OUTPUT).Put(answer, pmo);

  var reply = session.AccessMessage();
  reply.CorrelationIdHex = request.MessageIdHex; // only the reply to this request matches
  replyQueue.Get(reply, waitOptions(session, VXMO_MATCH_CORREL_ID));
  WScript.Echo("requester: got reply '" + reply.ReadString(reply.MessageLength) + "', type " + reply.MessageType +
               ", correlation id " + reply.CorrelationIdHex);
  WScript.Echo("requester: correlation id matches the request: " + (reply.CorrelationIdHex == request.MessageIdHex));
  replyQueue.Close();
  WScript.Echo("requester: reply queue closed and deleted (" + replyQueue.ReasonName + ")");
} catch (e) {
  WScript.Echo("failed: error " + (e.number & 0xFFFF) + ": " + e.description);
  WScript.Quit(1);
}
