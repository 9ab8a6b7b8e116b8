' Put and get text messages with VXAUTO200, from VBScript.
'
' Connects to a queue manager (the one named on the command line, or the
' default one) and puts four messages on DEMO.QUEUE: three texts of
' different priorities and one whose text travels in EBCDIC (CCSID 37),
' written and read in the message's own character set. Then it gets the
' queue empty: the messages come back highest priority first, and the
' EBCDIC one reads as the text it was.
'
'   cscript //nologo put_get.vbs [QUEUE_MANAGER]
'
' The type library's constants (VXOO_OUTPUT and the rest) come before this
' file: scripts/test-home-platform shows how.
Option Explicit

Const QUEUE_NAME = "DEMO.QUEUE"
Dim name, session, qm, queue, pmo, gmo, message, texts, priorities, ccsids, i, first, text
name = ""
If WScript.Arguments.Count > 0 Then name = WScript.Arguments(0)

Set session = CreateObject("VXAUTO200.VXSession")
Set qm = session.AccessQueueManager(name)
' Keep qm while the queue is used: a queue holds no reference to it.
Set queue = qm.AccessQueue(QUEUE_NAME, VXOO_OUTPUT Or VXOO_INPUT_SHARED Or VXOO_INQUIRE)
WScript.Echo "opened " & queue.Name & " on " & qm.Name

Set pmo = session.AccessPutMessageOptions()
pmo.Options = VXPMO_NO_SYNCPOINT
texts = Array("first, priority 1", "second, priority 8", "third, priority 5", "fourth, in EBCDIC")
priorities = Array(1, 8, 5, 3)
ccsids = Array(0, 0, 0, 37)
For i = 0 To 3
  Set message = session.AccessMessage()
  message.Priority = priorities(i)
  If ccsids(i) <> 0 Then message.CharacterSet = ccsids(i) ' WriteString converts the text to it
  message.WriteString texts(i)
  queue.Put message, pmo
  WScript.Echo "put    '" & texts(i) & "' priority " & priorities(i) & ", " & message.MessageLength & _
    " bytes, id " & message.MessageIdHex
Next

Set gmo = session.AccessGetMessageOptions()
gmo.Options = VXGMO_NO_SYNCPOINT
' An empty queue is the end here, not an error: the get reports it by its
' codes when the threshold is above its completion code.
session.ExceptionThreshold = 3
Do
  Set message = session.AccessMessage()
  queue.Get message, gmo
  If queue.ReasonCode = VXRC_NO_MSG_AVAILABLE Then Exit Do
  If queue.CompletionCode <> VXCC_OK Then
    WScript.Echo "get failed: " & queue.ReasonName
    WScript.Quit 1
  End If
  ' The first bytes, one at a time through the message object.
  first = ""
  For i = 1 To 6
    If i > message.MessageLength Then Exit For
    first = first & " " & Right("0" & Hex(message.ReadUnsignedByte()), 2)
  Next
  message.DataOffset = 0
  text = message.ReadString(message.MessageLength)
  WScript.Echo "got    '" & text & "' priority " & message.Priority & ", CCSID " & message.CharacterSet & _
    ", first bytes" & first
Loop
WScript.Echo "queue empty (" & queue.ReasonName & "); depth " & queue.CurrentDepth
