// A unit of work over two queues with VXAUTO200, from JScript.
//
// Puts an order on DEMO.ORDERS and a record of it on DEMO.AUDIT under
// syncpoint: until the unit is committed another connection sees neither.
// The first unit is backed out, and both messages are gone; the second is
// committed, and both arrive. Then both are got under syncpoint and backed
// out again: they return to their queues with a back-out count of 1.
//
//   cscript //nologo unit_of_work.js [QUEUE_MANAGER]
//
// The type library's constants (VXOO_OUTPUT and the rest) come before this
// file: scripts/test-home-platform shows how.

var name = WScript.Arguments.Count() > 0 ? WScript.Arguments(0) : "";
var NAMES = ["DEMO.ORDERS", "DEMO.AUDIT"];
var session = new ActiveXObject("VXAUTO200.VXSession");
session.ExceptionThreshold = 3; // an empty queue is an answer here, not an error
var qm = session.AccessQueueManager(name);
var observerQm = session.AccessQueueManager(name); // a second connection looks on
var queues = [], observers = [], i;
for (i = 0; i < NAMES.length; i++) {
  queues.push(qm.AccessQueue(NAMES[i], VXOO_OUTPUT | VXOO_INPUT_SHARED));
  observers.push(observerQm.AccessQueue(NAMES[i], VXOO_BROWSE));
}

// What the other connection can see on each queue, by browsing.
function seen() {
  var result = [];
  for (var i = 0; i < observers.length; i++) {
    var gmo = session.AccessGetMessageOptions();
    gmo.Options = VXGMO_BROWSE_FIRST;
    var message = session.AccessMessage();
    observers[i].Get(message, gmo);
    result.push(observers[i].CompletionCode == VXCC_OK ? "'" + message.ReadString(message.MessageLength) + "'"
                                                       : "nothing");
  }
  return "[" + result.join(", ") + "]";
}

function putBoth(order) {
  var pmo = session.AccessPutMessageOptions();
  pmo.Options = VXPMO_SYNCPOINT;
  var texts = [order, "audit: " + order];
  for (var i = 0; i < queues.length; i++) {
    var message = session.AccessMessage();
    message.WriteString(texts[i]);
    queues[i].Put(message, pmo);
  }
}

qm.Begin();
putBoth("order 1");
WScript.Echo("put 'order 1' under syncpoint; the other connection sees " + seen());
qm.Backout();
WScript.Echo("backed out (" + qm.ReasonName + "); the other connection sees " + seen());

qm.Begin();
putBoth("order 2");
qm.Commit();
WScript.Echo("put 'order 2' and committed (" + qm.ReasonName + "); the other connection sees " + seen());

var gmo = session.AccessGetMessageOptions();
gmo.Options = VXGMO_SYNCPOINT;
for (i = 0; i < queues.length; i++) queues[i].Get(session.AccessMessage(), gmo);
WScript.Echo("got both under syncpoint; the other connection sees " + seen());
qm.Backout();
gmo.Options = VXGMO_NO_SYNCPOINT;
for (i = 0; i < queues.length; i++) {
  var message = session.AccessMessage();
  queues[i].Get(message, gmo);
  WScript.Echo("after back-out " + queues[i].Name + " gives '" + message.ReadString(message.MessageLength) +
               "' again, back-out count " + message.BackoutCount);
}
