"""Request and reply with VXAUTO200.

The requester makes a temporary reply queue from the model queue
VXQM.DEFAULT.MODEL, puts a request on DEMO.REQUEST naming that queue as its
reply-to queue, and waits for the reply whose correlation id is the request's
message id. A responder thread, with its own connection, takes the request
and answers it that way. The reply queue is deleted when it is closed.

    PYTHONPATH=<prefix>/lib/python3/site-packages python3 request_reply.py [QUEUE_MANAGER]
"""

import sys
import threading

import vxauto

REQUESTS = "DEMO.REQUEST"
MODEL = "VXQM.DEFAULT.MODEL"
VX = vxauto.constants("VXAUTO200")  # the enumeration VX of the type library


def respond(name):
    """Answers one request: the reply goes to its reply-to queue, correlated by its message id."""
    session = vxauto.Dispatch("VXAUTO200.VXSession")
    qm = session.AccessQueueManager(name)
    requests = qm.AccessQueue(REQUESTS, VX.VXOO_INPUT_AS_Q_DEF)
    request = session.AccessMessage()
    gmo = session.AccessGetMessageOptions()
    gmo.Options = VX.VXGMO_WAIT | VX.VXGMO_NO_SYNCPOINT
    gmo.WaitInterval = 10000
    requests.Get(request, gmo)
    question = request.ReadString(request.MessageLength)
    print(f"responder: got {question!r}, reply to {request.ReplyToQueueName}")

    reply = session.AccessMessage()
    reply.MessageType = VX.VXMT_REPLY
    reply.CorrelationId = request.MessageId
    reply.WriteString(f"answer to {question}")
    pmo = session.AccessPutMessageOptions()
    pmo.Options = VX.VXPMO_NO_SYNCPOINT
    qm.AccessQueue(request.ReplyToQueueName, VX.VXOO_OUTPUT).Put(reply, pmo)


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    session = vxauto.Dispatch("VXAUTO200.VXSession")
    qm = session.AccessQueueManager(name)
    reply_queue = qm.AccessQueue(MODEL, VX.VXOO_INPUT_EXCLUSIVE)
    reply_queue.CloseOptions = VX.VXCO_DELETE
    print(f"requester: temporary reply queue {reply_queue.Name} from {MODEL}")

    responder = threading.Thread(target=respond, args=(name,))
    responder.start()

    request = session.AccessMessage()
    request.MessageType = VX.VXMT_REQUEST
    request.ReplyToQueueName = reply_queue.Name
    request.WriteString("what time is it?")
    pmo = session.AccessPutMessageOptions()
    pmo.Options = VX.VXPMO_NO_SYNCPOINT
    qm.AccessQueue(REQUESTS, VX.VXOO_OUTPUT).Put(request, pmo)
    print(f"requester: put request with message id {request.MessageIdHex}")

    reply = session.AccessMessage()
    reply.CorrelationId = request.MessageId  # only the reply to this request matches
    gmo = session.AccessGetMessageOptions()
    gmo.Options = VX.VXGMO_WAIT | VX.VXGMO_NO_SYNCPOINT
    gmo.WaitInterval = 10000
    gmo.MatchOptions = VX.VXMO_MATCH_CORREL_ID
    reply_queue.Get(reply, gmo)
    responder.join()
    print(f"requester: got reply {reply.ReadString(reply.MessageLength)!r}, type {reply.MessageType}, "
          f"correlation id {reply.CorrelationIdHex}")
    print(f"requester: correlation id matches the request: {reply.CorrelationIdHex == request.MessageIdHex}")
    reply_queue.Close()
    print(f"requester: reply queue closed and deleted ({reply_queue.ReasonName})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
