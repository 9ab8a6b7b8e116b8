' The automation objects from VBScript, run by the script host against the
' local queue manager: every class by its ProgID, the session's error model
' (error 32000 caught with On Error Resume Next), put and get, units of work,
' typed data in host encodings, character sets and distribution lists.
'
'   cscript //nologo suite.vbs QUEUE_MANAGER STOPPED_QUEUE_MANAGER
'
' QUEUE_MANAGER is the default queue manager, with a maximum message length
' of 65536 and the queues SCRIPT.DATA, SCRIPT.OTHER, SCRIPT.LIST.A,
' SCRIPT.LIST.B, SCRIPT.INHIBITED (put-inhibited) and SCRIPT.ATTRS (maximum
' depth 500, maximum message length 20000, description "orders to ship",
' default priority 4, persistent by default, back-out threshold 3), all empty;
' STOPPED_QUEUE_MANAGER exists and is stopped. The type library's constants
' (VXOO_OUTPUT and the rest) must be defined before this file: the runner
' puts them in front of it (scripts/test-home-platform).
'
' Each test is a Sub; the main part calls them under On Error Resume Next,
' so an error a test does not expect ends that test and is reported. The
' last line is "N passed, N failed" and the exit code the number failed:
' the host itself exits 0 when a script stops on an error it reports.
'
' The script host this runs under lacks Execute, Eval, GetRef, ChrW, AscW,
' LenB, Join, WScript.Sleep and WScript.StdOut, and TypeName(Nothing) stops
' it: none is used. A variable passed to an optional integer argument
' arrives by reference, which the objects refuse: such arguments are
' written in parentheses, as (n), to pass the value; so are optional string
' arguments such as AddDistributionListItem's queue-manager name. Names
' are not case-sensitive, so no local shares a name with a global or a
' constant here (a local "other" beside the constant OTHER stops the test).
Option Explicit

Dim QM_NAME, STOPPED_NAME
QM_NAME = WScript.Arguments(0)
STOPPED_NAME = WScript.Arguments(1)
Const DATA = "SCRIPT.DATA"
Const OTHER = "SCRIPT.OTHER"
Const INHIBITED = "SCRIPT.INHIBITED"
Const ATTRS = "SCRIPT.ATTRS"
' Encodings: integers, decimals and floats reversed (the native 546); all
' normal (273); normal integers and decimals with HEXF floats (785).
Const NORMAL = 273
Const HEXF = 785
Const ZERO_ID = "000000000000000000000000000000000000000000000000"

Dim passed, failed, testName, testFailures
passed = 0
failed = 0

' ---- the harness

Sub Start(name)
  testName = name
  testFailures = 0
  Err.Clear
End Sub

Sub Finish()
  If Err.Number <> 0 Then
    Report "unexpected error " & Err.Number & " from " & Err.Source & ": " & Err.Description
    Err.Clear
  End If
  If testFailures = 0 Then
    passed = passed + 1
    WScript.Echo "ok    " & testName
  Else
    failed = failed + 1
    WScript.Echo "FAIL  " & testName
  End If
End Sub

Sub Report(text)
  testFailures = testFailures + 1
  WScript.Echo "      " & text
End Sub

' Strings equal strings, numbers (and Booleans) equal numbers, Null is Null;
' nothing else is the same.
Function Same(a, b)
  Same = False
  If IsObject(a) Or IsObject(b) Then Exit Function
  If IsNull(a) Or IsNull(b) Then
    Same = IsNull(a) And IsNull(b)
  ElseIf VarType(a) = vbString Or VarType(b) = vbString Then
    If VarType(a) = VarType(b) Then Same = (a = b)
  ElseIf VarType(a) <> vbError And VarType(b) <> vbError Then
    Same = (a = b)
  End If
End Function

Function Shown(v)
  If IsObject(v) Then
    Shown = "an object"
  ElseIf IsNull(v) Then
    Shown = "Null"
  ElseIf VarType(v) = vbString Then
    Shown = """" & v & """"
  ElseIf VarType(v) = vbError Then
    Shown = "an error value"
  Else
    Shown = CStr(v)
  End If
End Function

Sub Check(label, got, expected)
  If Not Same(got, expected) Then Report label & ": got " & Shown(got) & ", expected " & Shown(expected)
End Sub

Sub CheckCodes(label, obj, completion, reason)
  Check label & " codes", obj.CompletionCode & "," & obj.ReasonCode, completion & "," & reason
End Sub

' What an error caught with On Error Resume Next must be: error 32000 from
' the class, with the description the module writes.
Sub CheckError(label, number, source, description, cls, member, completion, reason, reasonName)
  Check label & ": error number", number, 32000
  Check label & ": error source", source, "VXAUTO200." & cls
  Check label & ": description", description, "VXAUTO200." & cls & "::" & member & " CompletionCode = " & _
    completion & ", ReasonCode = " & reason & ", ReasonName = " & reasonName
End Sub

' ---- helpers

' The message's bytes in hexadecimal, read one at a time through the
' object (a script cannot look into a byte array); the offset stays.
Function Contents(m)
  Dim keep, i, s
  keep = m.DataOffset
  m.DataOffset = 0
  s = ""
  For i = 1 To m.MessageLength
    s = s & Right("0" & LCase(Hex(m.ReadUnsignedByte())), 2)
  Next
  m.DataOffset = keep
  Contents = s
End Function

' Writes bytes given in hexadecimal (blanks allowed) and puts the offset
' back to the start.
Sub WriteHex(m, text)
  Dim i, digits
  digits = Replace(text, " ", "")
  For i = 1 To Len(digits) Step 2
    m.WriteUnsignedByte CLng("&H" & Mid(digits, i, 2))
  Next
  m.DataOffset = 0
End Sub

Function NewMessage(session, encoding, ccsid)
  Dim m
  Set m = session.AccessMessage()
  m.Encoding = encoding
  m.CharacterSet = ccsid
  Set NewMessage = m
End Function

Function TextOf(m)
  m.DataOffset = 0
  TextOf = m.ReadString(m.MessageLength)
End Function

Sub PutText(queue, session, text, options)
  Dim m, pmo
  Set m = session.AccessMessage()
  m.WriteString text
  Set pmo = session.AccessPutMessageOptions()
  pmo.Options = options
  queue.Put m, pmo
End Sub

' The text of the next message got with these options, or Null when the
' get fails.
Function GetText(queue, session, options)
  Dim m, gmo
  Set m = session.AccessMessage()
  Set gmo = session.AccessGetMessageOptions()
  gmo.Options = options
  queue.Get m, gmo
  If queue.CompletionCode = VXCC_OK Then
    GetText = TextOf(m)
  Else
    GetText = Null
  End If
End Function

Sub Drain(queue, session)
  Dim n
  n = 0
  Do While n < 1000
    If IsNull(GetText(queue, session, VXGMO_NO_SYNCPOINT)) Then Exit Do
    n = n + 1
  Loop
End Sub

' The members a script has no other way to call by name.
Sub WriteValue(m, writer, value)
  Select Case writer
    Case "WriteLong": m.WriteLong value
    Case "WriteInt4": m.WriteInt4 value
    Case "WriteShort": m.WriteShort value
    Case "WriteInt2": m.WriteInt2 value
    Case "WriteUint2": m.WriteUint2 value
    Case "WriteByte": m.WriteByte value
    Case "WriteUnsignedByte": m.WriteUnsignedByte value
    Case "WriteBoolean": m.WriteBoolean value
    Case "WriteDecimal2": m.WriteDecimal2 value
    Case "WriteDecimal4": m.WriteDecimal4 value
    Case "WriteFloat": m.WriteFloat value
    Case "WriteDouble": m.WriteDouble value
    Case "WriteDouble4": m.WriteDouble4 value
    Case "WriteString": m.WriteString value
    Case "WriteUTF": m.WriteUTF value
    Case Else: Report "no writer " & writer
  End Select
End Sub

Function ReadValue(m, reader)
  Select Case reader
    Case "ReadLong": ReadValue = m.ReadLong()
    Case "ReadInt4": ReadValue = m.ReadInt4()
    Case "ReadShort": ReadValue = m.ReadShort()
    Case "ReadInt2": ReadValue = m.ReadInt2()
    Case "ReadUint2": ReadValue = m.ReadUint2()
    Case "ReadByte": ReadValue = m.ReadByte()
    Case "ReadUnsignedByte": ReadValue = m.ReadUnsignedByte()
    Case "ReadBoolean": ReadValue = m.ReadBoolean()
    Case "ReadDecimal2": ReadValue = m.ReadDecimal2()
    Case "ReadDecimal4": ReadValue = m.ReadDecimal4()
    Case "ReadFloat": ReadValue = m.ReadFloat()
    Case "ReadDouble": ReadValue = m.ReadDouble()
    Case "ReadDouble4": ReadValue = m.ReadDouble4()
    Case "ReadUTF": ReadValue = m.ReadUTF()
    Case Else: Report "no reader " & reader
  End Select
End Function

' ---- the tests

Sub EveryClassByProgID()
  Dim cases, c, obj
  ' ProgID, the interface its objects show
  cases = Array(Array("VXSession", "IVXSession200"), Array("VXQueueManager", "IVXQueueManager500"), _
    Array("VXQueue", "IVXQueue500"), Array("VXMessage", "IVXMessage500"), _
    Array("VXPutMessageOptions", "IVXPutMessageOptions500"), _
    Array("VXGetMessageOptions", "IVXGetMessageOptions500"), _
    Array("VXDistributionList", "IVXDistributionList500"))
  For Each c In cases
    Set obj = CreateObject("VXAUTO200." & c(0))
    Check c(0) & " type", TypeName(obj), c(1)
    CheckCodes c(0), obj, 0, 0
  Next
  ' A message made by ProgID has the defaults of one from the session.
  Set obj = CreateObject("VXAUTO200.VXMessage")
  Check "Encoding", obj.Encoding, VXENC_NATIVE
  Check "MessageType", obj.MessageType, VXMT_DATAGRAM
  Check "Persistence", obj.Persistence, VXPER_PERSISTENCE_AS_Q_DEF
  Check "Priority", obj.Priority, VXPRI_PRIORITY_AS_Q_DEF
  Check "Expiry", obj.Expiry, VXEI_UNLIMITED
  Check "Format", obj.Format, Space(8)
  Check "MessageIdHex", obj.MessageIdHex, ZERO_ID
  Check "MessageLength", obj.MessageLength, 0
End Sub

Sub ConstantsOfTheTypeLibrary()
  ' The library's enumeration VX by name, each with the value the module
  ' itself uses.
  Dim cases, c
  cases = Array(Array(VXOO_OUTPUT, 16), Array(VXOO_INPUT_SHARED, 2), Array(VXGMO_NO_SYNCPOINT, 4), _
    Array(VXPMO_SYNCPOINT, 2), Array(VXMO_MATCH_CORREL_ID, 2), Array(VXCC_FAILED, 2), _
    Array(VXRC_NO_MSG_AVAILABLE, 2033), Array(VXRC_NOT_CONNECTED, 6124), Array(VXCC_UNKNOWN, -1), _
    Array(VXENC_NATIVE, 546))
  For Each c In cases
    Check "constant", c(0), c(1)
  Next
  Dim session, qm
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  Set qm = CreateObject("VXAUTO200.VXQueueManager")
  qm.Commit
  Check "reason of a commit unconnected", qm.ReasonCode, VXRC_NOT_CONNECTED
  Check "its name", qm.ReasonName, "VXRC_NOT_CONNECTED"
  Check "ReasonCodeName of the constant", Left(session.ReasonCodeName(VXRC_NO_MSG_AVAILABLE), 21), _
    "VXRC_NO_MSG_AVAILABLE"
  session.ExceptionThreshold = 2
End Sub

Sub ThresholdsDecideWhatRaises()
  Dim session, qm, cases, c
  Set session = CreateObject("VXAUTO200.VXSession")
  Set qm = CreateObject("VXAUTO200.VXQueueManager")
  ' threshold, action, the member named, what raises or "" for nothing
  cases = Array( _
    Array(3, "Commit", "Commit", ""), _
    Array(2, "Commit", "Commit", "CompletionCode = 2, ReasonCode = 6124, ReasonName = VXRC_NOT_CONNECTED"), _
    Array(1, "Commit", "Commit", "CompletionCode = 2, ReasonCode = 6124, ReasonName = VXRC_NOT_CONNECTED"), _
    Array(1, "BeginOptions", "SetBeginOptions", ""), _
    Array(0, "BeginOptions", "SetBeginOptions", "CompletionCode = 0, ReasonCode = 0, ReasonName = VXRC_NONE"))
  For Each c In cases
    session.ExceptionThreshold = c(0)
    On Error Resume Next
    If c(1) = "Commit" Then
      qm.Commit
    Else
      qm.BeginOptions = 0
    End If
    Dim number, description
    number = Err.Number
    description = Err.Description
    On Error GoTo 0
    session.ExceptionThreshold = 3
    If c(3) = "" Then
      Check "threshold " & c(0) & " " & c(1) & " raises nothing", number, 0
    Else
      Check "threshold " & c(0) & " " & c(1) & " number", number, 32000
      Check "threshold " & c(0) & " " & c(1) & " description", description, _
        "VXAUTO200.VXQueueManager::" & c(2) & " " & c(3)
    End If
  Next
  ' The codes stay as they were set before the raise.
  session.ExceptionThreshold = 2
  On Error Resume Next
  qm.Commit
  On Error GoTo 0
  CheckCodes "queue manager", qm, 2, 6124
  CheckCodes "session", session, 2, 6124
  Check "session reason name", session.ReasonName, "VXRC_NOT_CONNECTED"
End Sub

Sub AccessQueueManagerFailsByErrorOrByCodes()
  Dim session, qm, number, source, description
  Set session = CreateObject("VXAUTO200.VXSession")
  On Error Resume Next
  Set qm = session.AccessQueueManager(STOPPED_NAME)
  number = Err.Number
  source = Err.Source
  description = Err.Description
  On Error GoTo 0
  CheckError "stopped", number, source, description, "VXSession", "AccessQueueManager", 2, 2059, _
    "VXRC_Q_MGR_NOT_AVAILABLE"
  session.ExceptionThreshold = 3
  Set qm = session.AccessQueueManager(STOPPED_NAME)
  Check "no object from a stopped queue manager", qm Is Nothing, True
  CheckCodes "session", session, 2, 2059
  Set qm = session.AccessQueueManager(QM_NAME)
  CheckCodes "a success clears the session", session, 0, 0
  Check "IsConnected", qm.IsConnected, True
  Set qm = session.AccessQueueManager("")
  Check "a blank name connects the default", qm.Name, QM_NAME
  Set qm = session.AccessQueueManager(QM_NAME & "." & String(60, "X"))
  Check "the name is cut to 48 characters, not refused", session.ReasonCode, 2058
  session.ExceptionThreshold = 2
End Sub

Sub ErrorsCaughtWithOnErrorResumeNext()
  Dim session, qm, queue, m, number, source, description
  Set session = CreateObject("VXAUTO200.VXSession")
  Set qm = session.AccessQueueManager(QM_NAME)
  On Error Resume Next
  Set queue = qm.AccessQueue("SCRIPT.NO.SUCH.QUEUE", VXOO_OUTPUT)
  number = Err.Number
  source = Err.Source
  description = Err.Description
  Err.Clear
  On Error GoTo 0
  CheckError "unknown queue", number, source, description, "VXQueueManager", "AccessQueue", 2, 2085, _
    "VXRC_UNKNOWN_OBJECT_NAME"
  Set queue = qm.AccessQueue(DATA, VXOO_OUTPUT Or VXOO_INPUT_SHARED)
  On Error Resume Next
  queue.Get session.AccessMessage()
  number = Err.Number
  source = Err.Source
  description = Err.Description
  Err.Clear
  queue.Put Nothing
  CheckError "put of Nothing", Err.Number, Err.Source, Err.Description, "VXQueue", "Put", 2, 6108, _
    "VXRC_NULL_POINTER"
  Err.Clear
  Set m = session.AccessMessage()
  m.ReadLong
  CheckError "read of an empty message", Err.Number, Err.Source, Err.Description, "VXMessage", "ReadLong", 2, _
    6114, "VXRC_INSUFFICIENT_DATA"
  Err.Clear
  m.WriteByte 200
  CheckError "byte out of range", Err.Number, Err.Source, Err.Description, "VXMessage", "WriteByte", 2, 6003, _
    "VXRC_WRITE_VALUE_ERROR"
  On Error GoTo 0
  CheckError "empty queue", number, source, description, "VXQueue", "Get", 2, 2033, "VXRC_NO_MSG_AVAILABLE"
  CheckCodes "the queue keeps its codes", queue, 2, 6108
  Check "nothing was written", m.MessageLength, 0
End Sub

Sub QueueManagerConnectAndDisconnect()
  Dim session, qm
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  Set qm = CreateObject("VXAUTO200.VXQueueManager")
  qm.Name = QM_NAME
  Check "MaximumMessageLength before connect", qm.MaximumMessageLength, -2
  CheckCodes "before connect", qm, 2, 6125
  qm.Commit
  CheckCodes "commit before connect", qm, 2, 6124
  qm.Connect
  CheckCodes "connect", qm, 0, 0
  Check "IsConnected", qm.IsConnected, True
  Check "MaximumMessageLength", qm.MaximumMessageLength, 65536
  Check "MaximumPriority", qm.MaximumPriority, 9
  Check "SyncPointAvailability", qm.SyncPointAvailability, 1
  Check "DistributionLists", qm.DistributionLists, True
  qm.Name = "OTHER"
  CheckCodes "the name is locked while connected", qm, 2, 6104
  qm.Disconnect
  CheckCodes "disconnect", qm, 0, 0
  Check "IsConnected after", qm.IsConnected, False
  qm.Commit
  CheckCodes "commit after disconnect", qm, 2, 6124
  qm.Connect
  CheckCodes "connects again", qm, 0, 0
  session.ExceptionThreshold = 2
End Sub

Sub ReasonCodeNames()
  Dim session, cases, c
  Set session = CreateObject("VXAUTO200.VXSession")
  cases = Array(Array(0, "VXRC_NONE"), Array(2033, "VXRC_NO_MSG_AVAILABLE"), Array(6124, "VXRC_NOT_CONNECTED"), _
    Array(2298, "Not found in retcode translation table"))
  For Each c In cases
    Check "ReasonCodeName(" & c(0) & ")", Left(session.ReasonCodeName(c(0)), Len(c(1))), c(1)
  Next
End Sub

Sub SessionsShareTheirCodes()
  Dim session, second, qm
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  Set second = CreateObject("VXAUTO200.VXSession")
  Set qm = CreateObject("VXAUTO200.VXQueueManager")
  qm.Commit
  Check "the second session's threshold", second.ExceptionThreshold, 3
  CheckCodes "the second session", second, 2, 6124
  second.ClearErrorCodes
  CheckCodes "cleared through either", session, 0, 0
  CheckCodes "objects keep their own", qm, 2, 6124
  session.ExceptionThreshold = 2
End Sub

' After a refused call: its codes on the object and the session, and the
' message still on the queue.
Sub CheckRefused(label, obj, session, queue, reason)
  CheckCodes label, obj, 2, reason
  CheckCodes label & " session", session, 2, reason
  Check label & " depth", queue.CurrentDepth, 1
End Sub

Sub QueueOpenOptionsAttributesAndArguments()
  Dim session, qm, queue, first, output, inquire, message, cases, c, label, attributes
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  Set qm = session.AccessQueueManager(QM_NAME)
  ' open options, expected codes, with no queue-manager name argument
  cases = Array(Array(VXOO_OUTPUT, 0, 0), Array(VXOO_INQUIRE Or VXOO_SET, 0, 0), _
    Array(VXOO_INPUT_SHARED Or VXOO_BROWSE Or VXOO_OUTPUT, 0, 0))
  For Each c In cases
    label = "open " & c(0)
    Set queue = qm.AccessQueue(ATTRS, c(0))
    CheckCodes label, qm, c(1), c(2)
    Check label & " IsOpen", queue.IsOpen, True
    Check label & " Name", queue.Name, ATTRS
    Check label & " OpenOptions", queue.OpenOptions, c(0)
    Check label & " DynamicQueueName", queue.DynamicQueueName, "AVX.*"
    queue.Close
  Next
  Set queue = qm.AccessQueue(ATTRS, VXOO_OUTPUT, (QM_NAME))
  CheckCodes "open naming the queue manager", qm, 0, 0
  Check "its QueueManagerName", queue.QueueManagerName, QM_NAME
  Set queue = qm.AccessQueue(ATTRS, VXOO_OUTPUT, 7)
  CheckCodes "a number for the queue-manager name", qm, 2, 2043
  Check "gives no queue", queue Is Nothing, True
  Set queue = qm.AccessQueue(ATTRS, VXOO_OUTPUT, "NO.SUCH.QM")
  CheckCodes "an unknown queue manager", qm, 2, 2087
  ' Attributes through a queue opened for inquiry, as the queue was defined.
  Set queue = qm.AccessQueue(ATTRS, VXOO_INQUIRE)
  Check "MaximumDepth", queue.MaximumDepth, 500
  Check "MaximumMessageLength", queue.MaximumMessageLength, 20000
  Check "Description", queue.Description, "orders to ship"
  Check "DefaultPriority", queue.DefaultPriority, 4
  Check "DefaultPersistence", queue.DefaultPersistence, 1
  Check "BackoutThreshold", queue.BackoutThreshold, 3
  Check "QueueType", queue.QueueType, 1
  Check "InhibitPut", queue.InhibitPut, 0
  Check "CurrentDepth", queue.CurrentDepth, 0
  CheckCodes "attributes", queue, 0, 0
  ' Exclusive input refuses a second opener until it closes.
  Set first = qm.AccessQueue(ATTRS, VXOO_INPUT_EXCLUSIVE)
  Set queue = qm.AccessQueue(ATTRS, VXOO_INPUT_SHARED)
  CheckCodes "a second opener", qm, 2, 2042
  Check "a second opener gets no queue", queue Is Nothing, True
  first.Close
  Set queue = qm.AccessQueue(ATTRS, VXOO_INPUT_SHARED)
  Check "after the close", queue Is Nothing, False
  ' Arguments are checked before anything is put or got; open options too.
  Set queue = qm.AccessQueue(ATTRS, VXOO_OUTPUT Or VXOO_INPUT_SHARED Or VXOO_INQUIRE)
  PutText queue, session, "stays", VXPMO_NO_SYNCPOINT
  Set message = session.AccessMessage()
  queue.Put Nothing
  CheckRefused "Put Nothing", queue, session, queue, 6108
  queue.Put session
  CheckRefused "Put a session", queue, session, queue, 2043
  queue.Put 7
  CheckRefused "Put 7", queue, session, queue, 2043
  queue.Put message, 5
  CheckRefused "Put with 5 for options", queue, session, queue, 2043
  queue.Put message, session.AccessGetMessageOptions()
  CheckRefused "Put with get options", queue, session, queue, 2043
  queue.Get Nothing
  CheckRefused "Get Nothing", queue, session, queue, 6108
  queue.Get session.AccessPutMessageOptions()
  CheckRefused "Get into put options", queue, session, queue, 2043
  queue.Get message, session.AccessGetMessageOptions(), "ten"
  CheckRefused "Get with a text length", queue, session, queue, 2043
  queue.Get message, session.AccessGetMessageOptions(), -1
  CheckRefused "Get with a negative length", queue, session, queue, 2005
  Set output = qm.AccessQueue(ATTRS, VXOO_OUTPUT)
  output.Get message
  CheckRefused "Get from a queue open for output", output, session, queue, 6127
  Set inquire = qm.AccessQueue(ATTRS, VXOO_INQUIRE)
  inquire.Put message
  CheckRefused "Put to a queue open for inquiry", inquire, session, queue, 6127
  Check "the message stays", GetText(queue, session, VXGMO_NO_SYNCPOINT), "stays"
  session.ExceptionThreshold = 2
End Sub

Sub PutAndGetText()
  Dim session, qm, queue, m
  Set session = CreateObject("VXAUTO200.VXSession")
  Set qm = session.AccessQueueManager(QM_NAME)
  Set queue = qm.AccessQueue(DATA, VXOO_OUTPUT Or VXOO_INPUT_SHARED Or VXOO_INQUIRE)
  Set m = session.AccessMessage()
  m.Priority = 6
  m.WriteString "hello, queue"
  queue.Put m
  CheckCodes "put", queue, 0, 0
  Check "MessageIdHex is set", m.MessageIdHex <> ZERO_ID, True
  Check "depth", queue.CurrentDepth, 1
  Set m = session.AccessMessage()
  queue.Get m
  CheckCodes "get", queue, 0, 0
  Check "text", TextOf(m), "hello, queue"
  Check "priority", m.Priority, 6
  Check "MessageLength", m.MessageLength, 12
  Check "depth after", queue.CurrentDepth, 0
End Sub

Sub UnitsOfWork()
  Dim session, qm, queue, watcherQm, watcher, m, gmo
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  Set qm = session.AccessQueueManager(QM_NAME)
  Set queue = qm.AccessQueue(DATA, VXOO_OUTPUT Or VXOO_INPUT_SHARED Or VXOO_INQUIRE)
  Set watcherQm = session.AccessQueueManager(QM_NAME)
  Set watcher = watcherQm.AccessQueue(DATA, VXOO_INPUT_SHARED)
  ' A put under syncpoint is counted, but hidden from gets until committed.
  PutText queue, session, "first", VXPMO_SYNCPOINT
  Check "depth", queue.CurrentDepth, 1
  Check "the watcher connection gets nothing", GetText(watcher, session, VXGMO_NO_SYNCPOINT), Null
  CheckCodes "the watcher connection", watcher, 2, 2033
  qm.Commit
  CheckCodes "commit", qm, 0, 0
  ' A get under syncpoint that is backed out returns the message, counted.
  Set gmo = session.AccessGetMessageOptions()
  gmo.Options = VXGMO_SYNCPOINT
  Set m = session.AccessMessage()
  queue.Get m, gmo
  Check "got", TextOf(m), "first"
  Check "BackoutCount", m.BackoutCount, 0
  qm.Backout
  CheckCodes "backout", qm, 0, 0
  Set m = session.AccessMessage()
  queue.Get m, gmo
  Check "got again", TextOf(m), "first"
  Check "BackoutCount after the back-out", m.BackoutCount, 1
  qm.Commit
  Check "the queue is empty", GetText(queue, session, VXGMO_NO_SYNCPOINT), Null
  CheckCodes "empty", queue, 2, 2033
  ' Begin, two puts, back out: neither stays.
  qm.Begin
  PutText queue, session, "one", VXPMO_SYNCPOINT
  PutText queue, session, "two", VXPMO_SYNCPOINT
  qm.Backout
  Check "depth after backing out the puts", queue.CurrentDepth, 0
  session.ExceptionThreshold = 2
End Sub

Sub BrowseAndMatch()
  Dim session, qm, queue, t, seen, m, gmo, i, sent(2), texts
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  Set qm = session.AccessQueueManager(QM_NAME)
  Set queue = qm.AccessQueue(DATA, VXOO_OUTPUT Or VXOO_INPUT_SHARED Or VXOO_BROWSE Or VXOO_INQUIRE)
  For Each t In Array("a", "b", "c")
    PutText queue, session, t, VXPMO_NO_SYNCPOINT
  Next
  seen = GetText(queue, session, VXGMO_BROWSE_FIRST)
  For i = 1 To 4
    t = GetText(queue, session, VXGMO_BROWSE_NEXT)
    If IsNull(t) Then Exit For
    seen = seen & t
  Next
  Check "browsed", seen, "abc"
  CheckCodes "browse past the last", queue, 2, 2033
  Check "depth after browsing", queue.CurrentDepth, 3
  Drain queue, session
  ' By correlation identifier and by message identifier.
  texts = Array("zero", "one", "two")
  For i = 0 To 2
    Set m = session.AccessMessage()
    m.CorrelationIdHex = Right(ZERO_ID & i, 48)
    m.WriteString texts(i)
    queue.Put m
    sent(i) = m.MessageIdHex
  Next
  Set gmo = session.AccessGetMessageOptions()
  gmo.MatchOptions = VXMO_MATCH_CORREL_ID
  Set m = session.AccessMessage()
  m.CorrelationIdHex = Right(ZERO_ID & "2", 48)
  queue.Get m, gmo
  Check "by correlation id", TextOf(m), "two"
  gmo.MatchOptions = VXMO_MATCH_MSG_ID
  Set m = session.AccessMessage()
  m.MessageIdHex = sent(1)
  queue.Get m, gmo
  Check "by message id", TextOf(m), "one"
  Check "its correlation id", m.CorrelationIdHex, Right(ZERO_ID & "1", 48)
  Set m = session.AccessMessage()
  m.MessageIdHex = sent(1)
  queue.Get m, gmo
  CheckCodes "that id again", queue, 2, 2033
  gmo.MatchOptions = VXMO_NONE
  Set m = session.AccessMessage()
  queue.Get m, gmo
  Check "no matching", TextOf(m), "zero"
  session.ExceptionThreshold = 2
End Sub

Sub Truncation()
  Dim session, qm, queue, m, gmo
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  Set qm = session.AccessQueueManager(QM_NAME)
  Set queue = qm.AccessQueue(DATA, VXOO_OUTPUT Or VXOO_INPUT_SHARED Or VXOO_INQUIRE)
  PutText queue, session, String(100, "x"), VXPMO_NO_SYNCPOINT
  Set gmo = session.AccessGetMessageOptions()
  Set m = session.AccessMessage()
  queue.Get m, gmo, 10
  CheckCodes "too long for the buffer", queue, 1, 2080
  Check "depth", queue.CurrentDepth, 1
  gmo.Options = VXGMO_ACCEPT_TRUNCATED_MSG Or VXGMO_NO_SYNCPOINT
  Dim n
  n = 10
  queue.Get m, gmo, (n)
  CheckCodes "truncated and accepted", queue, 1, 2079
  Check "MessageLength", m.MessageLength, 10
  Check "TotalMessageLength", m.TotalMessageLength, 100
  Check "text", TextOf(m), String(10, "x")
  Check "depth after", queue.CurrentDepth, 0
  ' The session's warning raises at threshold 1 only.
  PutText queue, session, "a message longer than its buffer", VXPMO_NO_SYNCPOINT
  session.ExceptionThreshold = 1
  On Error Resume Next
  queue.Get session.AccessMessage(), gmo, 4
  CheckError "warning at threshold 1", Err.Number, Err.Source, Err.Description, "VXQueue", "Get", 1, 2079, _
    "VXRC_TRUNCATED_MSG_ACCEPTED"
  On Error GoTo 0
  session.ExceptionThreshold = 2
End Sub

Sub MessageDescriptorFields()
  Dim session, m, old, cases, c
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  Set m = session.AccessMessage()
  m.Priority = 2147483647
  m.Expiry = -2147483648
  Check "Priority", m.Priority, 2147483647
  Check "Expiry", m.Expiry, -2147483648
  Check "a neighbour", m.Persistence, VXPER_PERSISTENCE_AS_Q_DEF
  ' Text fields are cut silently at their width, trailing blanks go, but
  ' Format is padded with blanks.
  m.UserId = "ABCDEFGHIJKLMNOP"
  Check "UserId cut", m.UserId, "ABCDEFGHIJKL"
  m.UserId = "A B  "
  Check "UserId trailing blanks", m.UserId, "A B"
  m.Format = "VXSTR"
  Check "Format padded", m.Format, "VXSTR   "
  m.ReplyToQueueName = "SCRIPT.REPLY"
  Check "ReplyToQueueName", m.ReplyToQueueName, "SCRIPT.REPLY"
  ' Identifiers by hexadecimal, in either case; refused sets leave them whole.
  old = "0102030405060708090A0B0C0D0E0F101112131415161718"
  m.MessageIdHex = LCase(old)
  Check "MessageIdHex in lower case", m.MessageIdHex, old
  ' the value set, the reason it is refused with
  cases = Array(Array(Left(ZERO_ID, 46), 6111), Array(ZERO_ID & "00", 6111), Array(Left(ZERO_ID, 47), 6111), _
    Array("G" & Left(ZERO_ID, 47), 2007), Array(Left(ZERO_ID, 47) & "g", 2007), _
    Array(Left(ZERO_ID, 20) & " " & Left(ZERO_ID, 27), 2007))
  For Each c In cases
    m.MessageIdHex = c(0)
    CheckCodes "MessageIdHex " & c(0), m, 2, c(1)
    Check "MessageIdHex whole after " & c(0), m.MessageIdHex, old
  Next
  m.CorrelationIdHex = old
  m.CorrelationIdHex = ""
  Check "CorrelationIdHex cleared", m.CorrelationIdHex, ZERO_ID
  session.ExceptionThreshold = 2
  On Error Resume Next
  m.MessageIdHex = "00"
  CheckError "a refused set raises", Err.Number, Err.Source, Err.Description, "VXMessage", "SetMessageIdHex", 2, _
    6111, "VXRC_BINARY_DATA_LENGTH_ERROR"
  On Error GoTo 0
End Sub

Sub TypedValuesInEachEncoding()
  Dim session, cases, c, m, got, label
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  ' writer, value, encoding, bytes written, reader, value read back
  cases = Array( _
    Array("WriteLong", 1, VXENC_NATIVE, "01000000", "ReadLong", 1), _
    Array("WriteLong", 1, NORMAL, "00000001", "ReadLong", 1), _
    Array("WriteLong", -2147483648, NORMAL, "80000000", "ReadInt4", -2147483648), _
    Array("WriteInt4", 2147483647, VXENC_NATIVE, "ffffff7f", "ReadLong", 2147483647), _
    Array("WriteShort", -2, NORMAL, "fffe", "ReadUint2", 65534), _
    Array("WriteInt2", -32768, VXENC_NATIVE, "0080", "ReadShort", -32768), _
    Array("WriteUint2", 65535, VXENC_NATIVE, "ffff", "ReadInt2", -1), _
    Array("WriteUint2", &H1234, NORMAL, "1234", "ReadUint2", &H1234), _
    Array("WriteUnsignedByte", 200, VXENC_NATIVE, "c8", "ReadByte", -56), _
    Array("WriteByte", -128, NORMAL, "80", "ReadUnsignedByte", 128), _
    Array("WriteBoolean", True, VXENC_NATIVE, "01", "ReadBoolean", True), _
    Array("WriteBoolean", 7, VXENC_NATIVE, "01", "ReadBoolean", True), _
    Array("WriteBoolean", False, VXENC_NATIVE, "00", "ReadBoolean", False), _
    Array("WriteDecimal2", -123, VXENC_NATIVE, "3d12", "ReadDecimal2", -123), _
    Array("WriteDecimal2", -123, NORMAL, "123d", "ReadDecimal2", -123), _
    Array("WriteDecimal2", 0, NORMAL, "000c", "ReadDecimal2", 0), _
    Array("WriteDecimal4", 9999999, NORMAL, "9999999c", "ReadDecimal4", 9999999), _
    Array("WriteDecimal4", -1234567, VXENC_NATIVE, "7d563412", "ReadDecimal4", -1234567), _
    Array("WriteFloat", 1.5, VXENC_NATIVE, "0000c03f", "ReadFloat", 1.5), _
    Array("WriteFloat", 1.5, NORMAL, "3fc00000", "ReadFloat", 1.5), _
    Array("WriteFloat", 1.5, HEXF, "41180000", "ReadFloat", 1.5), _
    Array("WriteDouble", 0.1, VXENC_NATIVE, "9a9999999999b93f", "ReadDouble", 0.1), _
    Array("WriteDouble", -0.1, NORMAL, "bfb999999999999a", "ReadDouble", -0.1), _
    Array("WriteDouble", 1, HEXF, "4110000000000000", "ReadDouble", 1), _
    Array("WriteDouble", -100, HEXF, "c264000000000000", "ReadDouble", -100), _
    Array("WriteDouble4", 0.5, VXENC_NATIVE, "0000003f", "ReadDouble4", 0.5), _
    Array("WriteDouble4", 0.1, HEXF, "40199999", "ReadDouble4", &H199999 / 16 ^ 6))
  For Each c In cases
    label = c(0) & "(" & c(1) & ") in " & c(2)
    Set m = NewMessage(session, c(2), 0)
    WriteValue m, c(0), c(1)
    CheckCodes label, m, 0, 0
    Check label & " bytes", Contents(m), c(3)
    Check label & " offset", m.DataOffset, Len(c(3)) / 2
    m.DataOffset = 0
    got = ReadValue(m, c(4))
    CheckCodes label & " read", m, 0, 0
    Check label & " " & c(4), got, c(5)
    Check label & " DataLength", m.DataLength, 0
  Next
  ' A double beyond a single's range still has a short HEXF form, cut to
  ' six hexadecimal digits: never above the value.
  Set m = NewMessage(session, HEXF, 0)
  m.WriteDouble4 1E+39
  m.DataOffset = 0
  got = m.ReadDouble4()
  Check "1E+39 in short HEXF is not above it", got <= 1E+39, True
  Check "... and within a millionth", Abs(got / 1E+39 - 1) < 0.000001, True
  ' The encoding is taken at each call.
  Set m = NewMessage(session, NORMAL, 0)
  m.WriteLong 1
  m.Encoding = VXENC_NATIVE
  m.WriteLong 1
  Check "two encodings", Contents(m), "0000000101000000"
  m.DataOffset = 0
  Check "read in the second", m.ReadLong(), 16777216
  session.ExceptionThreshold = 2
End Sub

Sub BytesReadInEachEncoding()
  Dim session, cases, c, m
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  ' bytes, encoding, reader, value, completion, reason (bad bytes are consumed)
  cases = Array( _
    Array("7f", VXENC_NATIVE, "ReadBoolean", True, 0, 0), _
    Array("12 3f", NORMAL, "ReadDecimal2", 123, 0, 0), _
    Array("3b 12", VXENC_NATIVE, "ReadDecimal2", -123, 0, 0), _
    Array("42 64 00 00", HEXF, "ReadFloat", 100, 0, 0), _
    Array("c2 64 00 00", HEXF, "ReadDouble4", -100, 0, 0), _
    Array("12 35", NORMAL, "ReadDecimal2", 0, 2, 6004), _
    Array("1a 3c", NORMAL, "ReadDecimal2", 0, 2, 6004), _
    Array("7f 80 00 00", NORMAL, "ReadFloat", 0, 2, 6005), _
    Array("7f ff ff ff", HEXF, "ReadFloat", 0, 2, 6005))
  For Each c In cases
    Set m = NewMessage(session, c(1), 0)
    WriteHex m, c(0)
    Check c(3) & " from " & c(0), ReadValue(m, c(2)), c(3)
    CheckCodes c(2) & " of " & c(0), m, c(4), c(5)
    Check c(2) & " of " & c(0) & " consumed", m.DataOffset, m.MessageLength
  Next
  ' Past the end: 6114, zero, nothing consumed.
  For Each c In Array("ReadLong", "ReadShort", "ReadDecimal4", "ReadDouble", "ReadFloat", "ReadBoolean")
    Set m = NewMessage(session, VXENC_NATIVE, 0)
    WriteHex m, "2a"
    m.ReadUnsignedByte
    Check c & " past the end", ReadValue(m, c), 0
    CheckCodes c & " past the end", m, 2, 6114
    Check c & " offset", m.DataOffset, 1
  Next
  session.ExceptionThreshold = 2
End Sub

Sub RefusedWritesChangeNothing()
  Dim session, cases, c, m
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  ' encoding, writer, value, reason
  cases = Array( _
    Array(VXENC_NATIVE, "WriteByte", 200, 6003), Array(VXENC_NATIVE, "WriteUnsignedByte", -1, 6003), _
    Array(VXENC_NATIVE, "WriteUint2", 65536, 6003), Array(VXENC_NATIVE, "WriteDecimal2", 1000, 6003), _
    Array(VXENC_NATIVE, "WriteDecimal4", 10000000, 6003), Array(VXENC_NATIVE, "WriteDouble4", 1E+39, 6003), _
    Array(HEXF, "WriteDouble", 16 ^ 63, 6003), Array(HEXF, "WriteDouble", 1E-80, 6003), _
    Array(2 + 48 + 512, "WriteDecimal4", 1, 2117), Array(2 + 32 + 1024, "WriteFloat", 1, 2118))
  For Each c In cases
    Set m = NewMessage(session, c(0), 0)
    WriteHex m, "010203"
    m.DataOffset = 1
    WriteValue m, c(1), c(2)
    CheckCodes c(1) & "(" & c(2) & ")", m, 2, c(3)
    CheckCodes c(1) & "(" & c(2) & ") session", session, 2, c(3)
    Check c(1) & "(" & c(2) & ") bytes", Contents(m), "010203"
    Check c(1) & "(" & c(2) & ") offset", m.DataOffset, 1
  Next
  session.ExceptionThreshold = 2
End Sub

Sub TextInHostCharacterSets()
  Dim session, cases, c, m, latin, euro
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  ' Chr gives the ANSI code page's characters: u and sharp s with their
  ' marks, the pound and (in 1252) the euro sign.
  latin = "Gr" & Chr(252) & Chr(223) & "e " & Chr(163) & "5"
  euro = "Gr" & Chr(252) & Chr(223) & "e " & Chr(128) & "5"
  ' text, character set, the bytes stored
  cases = Array( _
    Array("Hello, world", 819, "48656c6c6f2c20776f726c64"), _
    Array("Hello, world", 0, "48656c6c6f2c20776f726c64"), _
    Array("Hello, world", 500, "c8859393966b40a696999384"), _
    Array(latin, 37, "c799dc598540b1f5"), _
    Array(euro, 1140, "c799dc5985409ff5"), _
    Array("", 500, ""))
  For Each c In cases
    Set m = NewMessage(session, VXENC_NATIVE, c(1))
    m.WriteString c(0)
    Check "bytes in " & c(1), Contents(m), c(2)
    Check "read back in " & c(1), TextOf(m), c(0)
    CheckCodes "in " & c(1), m, 0, 0
    Check "DataLength in " & c(1), m.DataLength, 0
  Next
  ' The whole message as one string leaves the offset.
  Set m = NewMessage(session, VXENC_NATIVE, 500)
  m.MessageData = "Hello world"
  Check "MessageData bytes", Contents(m), "c88593939640a696999384"
  m.DataOffset = 6
  Check "MessageData", m.MessageData, "Hello world"
  Check "the offset stays", m.DataOffset, 6
  ' A character set missing from the tables: 2119, nothing written.
  Set m = NewMessage(session, VXENC_NATIVE, 9999)
  m.WriteString "abc"
  CheckCodes "no such character set", m, 2, 2119
  Check "nothing written", m.MessageLength, 0
  session.ExceptionThreshold = 2
End Sub

' Every kind of value, written in one encoding and character set and read
' back equal, in a message of its own and after a put and a get.
Sub WriteAll(m)
  m.WriteLong -123456789
  m.WriteShort -2
  m.WriteString "Hello, world"
  m.WriteByte -5
  m.WriteUnsignedByte 250
  m.WriteUint2 65000
  m.WriteBoolean True
  m.WriteDecimal2 -999
  m.WriteDecimal4 1234567
  m.WriteFloat 0.25
  m.WriteDouble -1234.5678
  m.WriteDouble4 2.5
  m.WriteUTF "caf" & Chr(233)
  m.WriteNullTerminatedString "abc", 8
  m.WriteInt2 12345
  m.WriteInt4 -1
End Sub

Sub ReadAll(label, m)
  Check label & " Long", m.ReadLong(), -123456789
  Check label & " Short", m.ReadShort(), -2
  Check label & " String", m.ReadString(12), "Hello, world"
  Check label & " Byte", m.ReadByte(), -5
  Check label & " UnsignedByte", m.ReadUnsignedByte(), 250
  Check label & " Uint2", m.ReadUint2(), 65000
  Check label & " Boolean", m.ReadBoolean(), True
  Check label & " Decimal2", m.ReadDecimal2(), -999
  Check label & " Decimal4", m.ReadDecimal4(), 1234567
  Check label & " Float", m.ReadFloat(), 0.25
  Check label & " Double", m.ReadDouble(), -1234.5678
  Check label & " Double4", m.ReadDouble4(), 2.5
  Check label & " UTF", m.ReadUTF(), "caf" & Chr(233)
  Check label & " NullTerminatedString", m.ReadNullTerminatedString(8), "abc"
  Check label & " Int2", m.ReadInt2(), 12345
  Check label & " Int4", m.ReadInt4(), -1
  CheckCodes label, m, 0, 0
  Check label & " DataLength", m.DataLength, 0
End Sub

Sub TypedSequencesPutAndGot()
  Dim session, qm, out, into, c, m, got, label, sent
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  ' encoding, character set: EBCDIC text, integers and floats of each layout
  For Each c In Array(Array(VXENC_NATIVE, 500), Array(VXENC_NATIVE, 1140), Array(NORMAL, 37), Array(HEXF, 500))
    label = c(0) & "/" & c(1)
    Set m = NewMessage(session, c(0), c(1))
    WriteAll m
    Check label & " EBCDIC text in the bytes", InStr(Contents(m), "c885939396") > 0, True
    m.DataOffset = 0
    ReadAll label, m
  Next
  Set qm = session.AccessQueueManager(QM_NAME)
  Set out = qm.AccessQueue(OTHER, VXOO_OUTPUT)
  Set into = qm.AccessQueue(OTHER, VXOO_INPUT_AS_Q_DEF)
  For Each c In Array(Array(VXENC_NATIVE, 500), Array(HEXF, 37))
    label = "put and got " & c(0) & "/" & c(1)
    Set m = NewMessage(session, c(0), c(1))
    WriteAll m
    sent = Contents(m)
    out.Put m
    CheckCodes label & " put", out, 0, 0
    Set got = session.AccessMessage()
    into.Get got
    CheckCodes label & " get", into, 0, 0
    ' The descriptor says how the data is laid out; the bytes are the ones put.
    Check label & " Encoding", got.Encoding, c(0)
    Check label & " CharacterSet", got.CharacterSet, c(1)
    Check label & " bytes", Contents(got), sent
    Check label & " offset", got.DataOffset, 0
    ReadAll label, got
  Next
  session.ExceptionThreshold = 2
End Sub

Sub DistributionListWithPerItemResults()
  Dim session, qm, dl, items(2), names, i, item, walk, pmo, m, gmo, queue, ids(1)
  Set session = CreateObject("VXAUTO200.VXSession")
  session.ExceptionThreshold = 3
  Set qm = session.AccessQueueManager(QM_NAME)
  Set dl = qm.AddDistributionList()
  names = Array("SCRIPT.LIST.A", "SCRIPT.LIST.B", INHIBITED)
  For i = 0 To 2
    Set items(i) = dl.AddDistributionListItem(names(i))
  Next
  ' The items run from the newest to the oldest.
  walk = ""
  Set item = dl.FirstDistributionListItem
  Do While Not item Is Nothing
    walk = walk & item.QueueName & " "
    Set item = item.NextDistributionListItem
  Loop
  Check "chain", walk, INHIBITED & " SCRIPT.LIST.B SCRIPT.LIST.A "
  Check "the first has no previous", items(2).PreviousDistributionListItem Is Nothing, True
  Check "open options before open", dl.OpenOptions, VXOO_INQUIRE
  dl.Open
  CheckCodes "open", dl, 0, 0
  Check "open options", dl.OpenOptions, VXOO_OUTPUT
  Set m = session.AccessMessage()
  m.WriteString "one to many"
  Set pmo = session.AccessPutMessageOptions()
  pmo.Options = VXPMO_NEW_MSG_ID Or VXPMO_NO_SYNCPOINT
  dl.Put m, pmo
  ' Some destinations took it, one did not.
  CheckCodes "put", dl, VXCC_WARNING, VXRC_MULTIPLE_REASONS
  CheckCodes "session", session, 1, 2136
  CheckCodes "item A", items(0), 0, 0
  CheckCodes "item B", items(1), 0, 0
  CheckCodes "inhibited item", items(2), VXCC_FAILED, VXRC_PUT_INHIBITED
  Check "item reason name", items(2).ReasonName, "VXRC_PUT_INHIBITED"
  For i = 0 To 1
    ids(i) = items(i).MessageIdHex
    Check "item " & i & " has a message id", ids(i) <> ZERO_ID, True
  Next
  Check "each its own id", ids(0) <> ids(1), True
  Set gmo = session.AccessGetMessageOptions()
  gmo.Options = VXGMO_NO_SYNCPOINT
  gmo.MatchOptions = VXMO_MATCH_MSG_ID
  For i = 0 To 1
    Set queue = qm.AccessQueue(names(i), VXOO_INPUT_SHARED)
    Set m = session.AccessMessage()
    m.MessageIdHex = ids(i)
    queue.Get m, gmo
    CheckCodes names(i) & " get", queue, 0, 0
    Check names(i) & " holds", TextOf(m), "one to many"
  Next
  dl.Close
  CheckCodes "close", dl, 0, 0
  ' A list made by its ProgID works once bound.
  Set dl = CreateObject("VXAUTO200.VXDistributionList")
  Check "unbound", dl.ConnectionReference Is Nothing, True
  dl.AddDistributionListItem "SCRIPT.LIST.A"
  CheckCodes "an item on an unbound list", dl, 2, 6109
  Set dl.ConnectionReference = qm
  Check "bound", dl.ConnectionReference.Name, QM_NAME
  Set item = dl.AddDistributionListItem("SCRIPT.LIST.A", (QM_NAME))
  dl.Open
  Set m = session.AccessMessage()
  m.WriteString "bound later"
  dl.Put m
  CheckCodes "put when bound", dl, 0, 0
  Set queue = qm.AccessQueue("SCRIPT.LIST.A", VXOO_INPUT_SHARED)
  Check "bound list delivered", GetText(queue, session, VXGMO_NO_SYNCPOINT), "bound later"
  session.ExceptionThreshold = 2
End Sub

' ---- the run

On Error Resume Next
Start "every class by its ProgID": EveryClassByProgID: Finish
Start "constants of the type library": ConstantsOfTheTypeLibrary: Finish
Start "thresholds decide what raises": ThresholdsDecideWhatRaises: Finish
Start "AccessQueueManager fails by error or by codes": AccessQueueManagerFailsByErrorOrByCodes: Finish
Start "errors caught with On Error Resume Next": ErrorsCaughtWithOnErrorResumeNext: Finish
Start "queue manager connect and disconnect": QueueManagerConnectAndDisconnect: Finish
Start "reason code names": ReasonCodeNames: Finish
Start "sessions share their codes": SessionsShareTheirCodes: Finish
Start "queue open options, attributes and argument checks": QueueOpenOptionsAttributesAndArguments: Finish
Start "put and get text": PutAndGetText: Finish
Start "units of work": UnitsOfWork: Finish
Start "browse and match": BrowseAndMatch: Finish
Start "truncation": Truncation: Finish
Start "message descriptor fields": MessageDescriptorFields: Finish
Start "typed values in each encoding": TypedValuesInEachEncoding: Finish
Start "bytes read in each encoding": BytesReadInEachEncoding: Finish
Start "refused writes change nothing": RefusedWritesChangeNothing: Finish
Start "text in host character sets": TextInHostCharacterSets: Finish
Start "typed sequences put and got": TypedSequencesPutAndGot: Finish
Start "distribution list with per-item results": DistributionListWithPerItemResults: Finish
On Error GoTo 0
WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
