' One message to three queues through a distribution list, with VXAUTO200,
' from VBScript.
'
' Makes a distribution list with one item for each of DEMO.LIST.A,
' DEMO.LIST.B and DEMO.LIST.C, opens it and puts one message to all three
' with one put, asking for a new message id for each. Each item then tells
' its own result and the message id its queue received; a queue that
' refuses the message (DEMO.LIST.C, defined put-inhibited) shows its own
' reason while the others still get theirs. Last it reads the message off
' each queue that took it, errors caught with On Error Resume Next.
'
'   cscript //nologo distribution_list.vbs [QUEUE_MANAGER]
'
' The type library's constants (VXOO_OUTPUT and the rest) come before this
' file: scripts/test-home-platform shows how.
Option Explicit

Dim name, session, qm, dl, names, items(2), i, message, pmo, gmo, item, received, queue
name = ""
If WScript.Arguments.Count > 0 Then name = WScript.Arguments(0)

Set session = CreateObject("VXAUTO200.VXSession")
Set qm = session.AccessQueueManager(name)
Set dl = qm.AddDistributionList()
names = Array("DEMO.LIST.A", "DEMO.LIST.B", "DEMO.LIST.C")
For i = 0 To 2
  Set items(i) = dl.AddDistributionListItem(names(i))
Next
dl.Open
WScript.Echo "list of 3 queues opened, open options " & dl.OpenOptions

Set message = session.AccessMessage()
message.WriteString "one message, many queues"
Set pmo = session.AccessPutMessageOptions()
pmo.Options = VXPMO_NEW_MSG_ID Or VXPMO_NO_SYNCPOINT
dl.Put message, pmo ' a warning when some queues refuse: no error at threshold 2
WScript.Echo "put: completion " & dl.CompletionCode & ", reason " & dl.ReasonCode & " (" & dl.ReasonName & ")"

Set item = dl.FirstDistributionListItem ' the item added last comes first
Do While Not item Is Nothing
  WScript.Echo "  " & Left(item.QueueName & Space(12), 12) & " completion " & item.CompletionCode & _
    ", reason " & Right(Space(4) & item.ReasonCode, 4) & " (" & item.ReasonName & "), message id " & _
    item.MessageIdHex
  Set item = item.NextDistributionListItem
Loop

Set gmo = session.AccessGetMessageOptions()
gmo.Options = VXGMO_NO_SYNCPOINT
gmo.MatchOptions = VXMO_MATCH_MSG_ID
For i = 0 To 2
  Set received = session.AccessMessage()
  received.MessageIdHex = items(i).MessageIdHex
  Set queue = qm.AccessQueue(names(i), VXOO_INPUT_SHARED)
  On Error Resume Next
  queue.Get received, gmo
  If Err.Number = 0 Then
    WScript.Echo "  " & Left(names(i) & Space(12), 12) & " holds '" & _
      received.ReadString(received.MessageLength) & "'"
  Else
    ' Error 32000: the description names the class, the member and the codes.
    WScript.Echo "  " & Left(names(i) & Space(12), 12) & " " & Err.Description
    Err.Clear
  End If
  On Error GoTo 0
Next
dl.Close
