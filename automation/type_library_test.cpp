// The module's type library as a browser or an early-binding client reads it
// through ITypeLib and ITypeInfo: every dispatch interface member by member,
// the classes, and the enumeration VX family by family.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "automation/type_library_test_util.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/bstr.h"
#include "platform/runtime/typelib.h"

namespace {

using namespace vx::automation::type_library_test;

// Reads a loaded type library back through ITypeLib and ITypeInfo and compares it with tables
// written out here. For interfaces, membersOf turns properties and methods into short texts sorted
// by dispatch id, which the tests match position by position with the words of the member tables.
// A second generation is expected to be its first table with the added one appended, so the order
// within a table matters as much as its content. Classes are checked for flags and default
// interface, the enumeration for family sizes, a total and selected values.
std::string narrow(BSTR text) {
  std::string out;
  // A null BSTR has length 0 and gives an empty string, so a name or help text that was not
  // delivered shows up as a mismatch instead of a crash. The cast is lossless for ASCII, which the
  // expected names keep to.
  for (UINT i = 0; i < SysStringLen(text); ++i) out += static_cast<char>(text[i]);
  return out;
}

// The result goes straight into a member's text, so these spellings and those in the tables must
// change together.
const char* typeName(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: return "-";
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "DISPATCH";
    case VT_BOOL: return "BOOL";
    case VT_VARIANT: return "VARIANT";
    // No table uses "?" as a type of its own, just as a suffix for optional parameters, so a type
    // missing from this switch makes the comparison fail and shows where.
    default: return "?";
  }
}

// One member as the tables below write it: "Name:kind:type", kind p for a
// property shown as settable, r for a read-only one, m for a method, whose
// type is its result ("-" for none) followed by its parameters' types in
// parentheses, "?" after an optional one.
struct Member {
  // The dispatch id: the key by which membersOf sorts, and the value later expected to equal the
  // position in the table plus one.
  MEMBERID id;
  std::string text;
  std::string help;
};

// The members of one interface in the order of the type information.
std::vector<Member> membersOf(ITypeInfo* info, TYPEATTR* attr) {
  std::vector<Member> out;
  for (UINT k = 0; k < attr->cVars; ++k) {
    VARDESC* v = nullptr;
    // A descriptor that cannot be read is skipped rather than reported here. The list then comes
    // out shorter than the table, and the size check in the interface test fails.
    if (FAILED(info->GetVarDesc(k, &v))) continue;
    BSTR name = nullptr, help = nullptr;
    // The result is not examined: name and help start as null, so if nothing is delivered the
    // texts are empty and differ from the table.
    info->GetDocumentation(v->memid, &name, &help, nullptr, nullptr);
    // The texts are copied before the BSTRs are freed. A read-only VT_I4 property called
    // CompletionCode becomes "CompletionCode:r:I4"; without the read-only flag it would be
    // "CompletionCode:p:I4".
    out.push_back({v->memid,
                   narrow(name) + ((v->wVarFlags & VARFLAG_FREADONLY) ? ":r:" : ":p:") +
                       typeName(v->elemdescVar.tdesc.vt),
                   narrow(help)});
    SysFreeString(name);
    SysFreeString(help);
    info->ReleaseVarDesc(v);
  }
  // Methods are appended after the properties whatever their ids are, which is why the list needs
  // sorting at the end.
  for (UINT k = 0; k < attr->cFuncs; ++k) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(k, &f))) continue;
    BSTR name = nullptr, help = nullptr;
    info->GetDocumentation(f->memid, &name, &help, nullptr, nullptr);
    // Builds the text from left to right. AccessQueue starts as "AccessQueue:m:DISPATCH(", gains
    // "BSTR", ",I4" and three times ",VARIANT?", and is closed on insertion. A method without
    // parameters ends in "()".
    std::string text = narrow(name) + ":m:" + typeName(f->elemdescFunc.tdesc.vt) + "(";
    for (SHORT p = 0; p < f->cParams; ++p) {
      if (p > 0) text += ",";
      text += typeName(f->lprgelemdescParam[p].tdesc.vt);
      // Optionality is a flag on the parameter and not part of its type, so it is added after the
      // type's name.
      if (f->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FOPT) text += "?";
    }
    out.push_back({f->memid, text + ")", narrow(help)});
    SysFreeString(name);
    SysFreeString(help);
    // A descriptor goes back to the type information that lent it, after the last use of its
    // fields; the texts kept in the list are copies.
    info->ReleaseFuncDesc(f);
  }
  // Puts properties and methods into one sequence by id. In IVXPutMessageOptions500 the method
  // ClearErrorCodes is expected as id 7 and the property RecordFields as id 8; unsorted, the
  // property would stand before the method and both positions would mismatch.
  std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.id < b.id; });
  return out;
}

// ---------------------------------------------------------------- the member tables

constexpr const char* kSession200 =
    "CompletionCode:r:I4 ExceptionThreshold:p:I4 ReasonCode:r:I4 ReasonName:r:BSTR "
    "AccessGetMessageOptions:m:DISPATCH() AccessMessage:m:DISPATCH() AccessPutMessageOptions:m:DISPATCH() "
    "AccessQueueManager:m:DISPATCH(BSTR) ClearErrorCodes:m:-() ReasonCodeName:m:BSTR(I4)";
// The position of a word is its dispatch id, counted from 1, so a member cannot be moved or
// inserted without shifting those after it. Comparison is case-sensitive: "name" is expected in
// lower case here, unlike "Name" of the queue. Adjacent literals are joined as they stand, so the
// blank at the end of a line keeps two members apart.
constexpr const char* kQueueManager200 =
    "AlternateUserId:p:BSTR AuthorityEvent:r:I4 CharacterSet:r:I4 CommandInputQueueName:r:BSTR "
    "CommandLevel:r:I4 CompletionCode:r:I4 ConnectionStatus:r:BOOL DeadLetterQueueName:r:BSTR "
    "DefaultTransmissionQueueName:r:BSTR Description:r:BSTR InhibitEvent:r:I4 LocalEvent:r:I4 "
    "MaximumHandles:r:I4 MaximumMessageLength:r:I4 MaximumPriority:r:I4 MaximumUncommittedMessages:r:I4 "
    "name:p:BSTR PerformanceEvent:r:I4 Platform:r:I4 ReasonCode:r:I4 RemoteEvent:r:I4 StartStopEvent:r:I4 "
    "SyncPointAvailability:r:I4 TriggerInterval:r:I4 ReasonName:r:BSTR IsConnected:p:BOOL "
    "AccessQueue:m:DISPATCH(BSTR,I4,VARIANT?,VARIANT?,VARIANT?) Backout:m:-() ClearErrorCodes:m:-() "
    "Commit:m:-() Connect:m:-() Disconnect:m:-()";
// Continues the numbering of the 32 members above: BeginOptions is expected as id 33 and
// AddDistributionList as id 44. Properties and methods of this generation therefore follow the
// first generation's methods.
constexpr const char* kQueueManager500 =
    "BeginOptions:p:I4 CloseOptions:p:I4 ConnectOptions:p:I4 ChannelAutoDefinition:r:I4 "
    "ChannelAutoDefinitionEvent:r:I4 ChannelAutoDefinitionExit:r:BSTR DistributionLists:r:BOOL IsOpen:r:BOOL "
    "ObjectHandle:r:I4 ConnectionHandle:r:I4 Begin:m:-() AddDistributionList:m:DISPATCH()";
constexpr const char* kQueue200 =
    "AlternateUserId:p:BSTR BackoutRequeueName:r:BSTR BackoutThreshold:r:I4 BaseQueueName:r:BSTR "
    "CloseOptions:p:I4 CompletionCode:r:I4 CreationDateTime:r:VARIANT CurrentDepth:r:I4 "
    "DefaultInputOpenOption:r:I4 DefaultPersistence:r:I4 DefaultPriority:r:I4 DefinitionType:r:I4 "
    "DepthHighEvent:r:I4 DepthHighLimit:r:I4 DepthLowEvent:r:I4 DepthLowLimit:r:I4 DepthMaximumEvent:r:I4 "
    "Description:r:BSTR DynamicQueueName:p:BSTR HardenGetBackout:r:I4 InhibitGet:p:I4 InhibitPut:p:I4 "
    "InitiationQueueName:r:BSTR MaximumDepth:r:I4 MaximumMessageLength:r:I4 MessageDeliverySequence:r:I4 "
    "Name:p:BSTR OpenInputCount:r:I4 OpenOptions:p:I4 OpenOutputCount:r:I4 OpenStatus:r:BOOL "
    "ProcessName:r:BSTR QueueManagerName:p:BSTR QueueType:r:I4 ReasonCode:r:I4 RemoteQueueManagerName:r:BSTR "
    "RemoteQueueName:r:BSTR RetentionInterval:r:I4 Scope:r:I4 ServiceInterval:r:I4 ServiceIntervalEvent:r:I4 "
    "Shareability:r:I4 TransmissionQueueName:r:BSTR TriggerControl:p:I4 TriggerData:p:BSTR TriggerDepth:p:I4 "
    "TriggerMessagePriority:p:I4 TriggerType:p:I4 Usage:r:I4 ConnectionReference:p:DISPATCH "
    "ReasonName:r:BSTR IsOpen:r:BOOL ClearErrorCodes:m:-() Get:m:-(VARIANT,VARIANT?,VARIANT?) "
    "Put:m:-(VARIANT,VARIANT?) Open:m:-() Close:m:-()";
// The first generation fills ids 1 to 57, with 52 properties and 5 methods, so these three take
// 58, 59 and 60.
constexpr const char* kQueue500 = "ObjectHandle:r:I4 ResolvedQueueName:r:BSTR ResolvedQueueManagerName:r:BSTR";
// 32 properties and then 23 methods, ids 1 to 55. ReadUint2 and WriteUint2 use I4 where ReadInt2
// and WriteInt2 use I2, since an unsigned two-byte value reaches 65535 and an I2 ends at 32767.
constexpr const char* kMessage200 =
    "AccountingToken:p:BSTR AccountingTokenHex:p:BSTR ApplicationIdData:p:BSTR ApplicationOriginData:p:BSTR "
    "BackoutCount:r:I4 CharacterSet:p:I4 CompletionCode:r:I4 CorrelationId:p:BSTR CorrelationIdHex:p:BSTR "
    "DataLength:r:I4 DataOffset:p:I4 Encoding:p:I4 Expiry:p:I4 Feedback:p:I4 Format:p:BSTR MessageId:p:BSTR "
    "MessageIdHex:p:BSTR MessageLength:r:I4 MessageType:p:I4 Persistence:p:I4 Priority:p:I4 "
    "PutApplicationName:p:BSTR PutApplicationType:p:I4 PutDateTime:p:VARIANT ReasonCode:r:I4 "
    "ReplyToQueueManagerName:p:BSTR ReplyToQueueName:p:BSTR Report:p:I4 UserId:p:BSTR ReasonName:r:BSTR "
    "MessageData:p:VARIANT TotalMessageLength:r:I4 ClearErrorCodes:m:-() ClearMessage:m:-() ReadLong:m:I4() "
    "ReadShort:m:I2() ReadString:m:BSTR(I4) ResizeBuffer:m:-(I4) WriteLong:m:-(I4) WriteShort:m:-(I2) "
    "WriteString:m:-(BSTR) ReadByte:m:I2() WriteByte:m:-(I2) ReadUnsignedByte:m:I2() WriteUnsignedByte:m:-(I2) "
    "ReadInt2:m:I2() WriteInt2:m:-(I2) ReadInt4:m:I4() WriteInt4:m:-(I4) ReadFloat:m:R4() WriteFloat:m:-(R4) "
    "ReadDouble:m:R8() WriteDouble:m:-(R8) ReadUint2:m:I4() WriteUint2:m:-(I4)";
// Ids 56 to 75: six properties starting with GroupId at 56, then fourteen methods starting with
// Read at 62.
constexpr const char* kMessage500 =
    "GroupId:p:BSTR GroupIdHex:p:BSTR MessageFlags:p:I4 Offset:p:I4 OriginalLength:p:I4 "
    "MessageSequenceNumber:p:I4 Read:m:VARIANT(I4) ReadBoolean:m:BOOL() ReadDecimal2:m:I2() ReadDecimal4:m:I4() "
    "ReadUTF:m:BSTR() ReadNullTerminatedString:m:BSTR(I4) Write:m:-(VARIANT) WriteBoolean:m:-(BOOL) "
    "WriteDecimal2:m:-(I2) WriteDecimal4:m:-(I4) WriteUTF:m:-(BSTR) WriteNullTerminatedString:m:-(BSTR,I4) "
    "ReadDouble4:m:R8() WriteDouble4:m:-(R8)";
// Seven members, the method last. The second generation's single addition is written directly in
// the interface table and takes id 8.
constexpr const char* kPutOptions200 =
    "CompletionCode:r:I4 Options:p:I4 ReasonCode:r:I4 ResolvedQueueManagerName:r:BSTR ResolvedQueueName:r:BSTR "
    "ReasonName:r:BSTR ClearErrorCodes:m:-()";
constexpr const char* kGetOptions200 =
    "CompletionCode:r:I4 Options:p:I4 ReasonCode:r:I4 ResolvedQueueName:r:BSTR WaitInterval:p:I4 "
    "ReasonName:r:BSTR ClearErrorCodes:m:-()";
// There is no earlier generation to continue from, so the ids start at 1 and end at 14, after nine
// properties and five methods.
constexpr const char* kDistributionList500 =
    "AlternateUserId:p:BSTR CloseOptions:p:I4 CompletionCode:r:I4 ConnectionReference:p:DISPATCH "
    "FirstDistributionListItem:r:DISPATCH IsOpen:r:BOOL OpenOptions:p:I4 ReasonCode:r:I4 ReasonName:r:BSTR "
    "AddDistributionListItem:m:DISPATCH(BSTR,VARIANT?) ClearErrorCodes:m:-() Close:m:-() Open:m:-() "
    "Put:m:-(VARIANT,VARIANT?)";
constexpr const char* kDistributionListItem500 =
    "AccountingToken:p:BSTR AccountingTokenHex:p:BSTR CompletionCode:r:I4 CorrelationId:p:BSTR "
    "CorrelationIdHex:p:BSTR DistributionList:r:DISPATCH Feedback:p:I4 GroupId:p:BSTR GroupIdHex:p:BSTR "
    "MessageId:p:BSTR MessageIdHex:p:BSTR NextDistributionListItem:r:DISPATCH "
    "PreviousDistributionListItem:r:DISPATCH QueueManagerName:p:BSTR QueueName:p:BSTR ReasonCode:r:I4 "
    "ReasonName:r:BSTR ClearErrorCodes:m:-()";

// One expected dispatch interface. The members are spelled out in the two texts, while the counts
// repeat their totals by kind, so a change to a table has to be matched in the numbers.
struct InterfaceCase {
  const char* name;
  const char* first;   // the members of the first generation, or of the only one
  // Null adds nothing, because words() turns it into an empty list.
  const char* added;   // the members the second generation adds, or nullptr
  // Compared with cFuncs and cVars of the type attributes, and covering both generations:
  // IVXQueueManager500 has 6 + 2 methods and 26 + 10 properties.
  int methods, properties;
  // Whether the type carries the hidden flag, which asks browsers not to display it.
  bool hidden;
};

// The second generation's members are the first's followed by those it adds.
const InterfaceCase kInterfaces[] = {
    {"IVXSession200", kSession200, nullptr, 6, 4, true},
    {"IVXQueueManager200", kQueueManager200, nullptr, 6, 26, true},
    {"IVXQueueManager500", kQueueManager200, kQueueManager500, 8, 36, true},
    {"IVXQueue200", kQueue200, nullptr, 5, 52, true},
    {"IVXQueue500", kQueue200, kQueue500, 5, 55, true},
    {"IVXMessage200", kMessage200, nullptr, 23, 32, true},
    {"IVXMessage500", kMessage200, kMessage500, 37, 38, true},
    {"IVXPutMessageOptions200", kPutOptions200, nullptr, 1, 6, true},
    {"IVXPutMessageOptions500", kPutOptions200, "RecordFields:p:I4", 1, 7, true},
    {"IVXGetMessageOptions200", kGetOptions200, nullptr, 1, 6, true},
    {"IVXGetMessageOptions500", kGetOptions200, "MatchOptions:p:I4", 1, 7, false},
    {"IVXDistributionList500", kDistributionList500, nullptr, 5, 9, false},
    {"IVXDistributionListItem500", kDistributionListItem500, nullptr, 1, 17, false},
};

// Splits at white space, so a member's text must not contain a blank, not even after a comma
// between parameters. Null gives an empty list; runs of blanks give no empty words.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text == nullptr ? "" : text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Adds nothing to the fixture it derives from, which supplies library_; it gives the tests below
// their suite name.
class TypeLibrary : public LoadedTypeLibrary {};

TEST_F(TypeLibrary, NamesItsVersionAndLocale) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->wMajorVerNum, 5);
  EXPECT_EQ(attr->wMinorVerNum, 1);
  EXPECT_EQ(attr->lcid, 1033u);
  library_->ReleaseTLibAttr(attr);
  BSTR name = nullptr, help = nullptr;
  // Index -1 asks for the documentation of the library itself instead of one of its types. The
  // name must match exactly, while the help text just has to be present.
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(narrow(name), "VXAUTO200");
  EXPECT_FALSE(narrow(help).empty());
  SysFreeString(name);
  SysFreeString(help);
}

// First counts the dispatch interfaces in the library and then looks up those of the table by
// name. The count catches an interface that was added to the library without a row here, which the
// lookups alone would not notice.
TEST_F(TypeLibrary, EveryInterfaceHasTheMembersOfItsTable) {
  int dispatchInterfaces = 0;
  for (UINT i = 0; i < library_->GetTypeInfoCount(); ++i) {
    TYPEKIND kind;
    // The kind is read after the call has succeeded; a failed call leaves it unset, and the
    // short-circuit keeps it from being tested.
    if (SUCCEEDED(library_->GetTypeInfoType(i, &kind)) && kind == TKIND_DISPATCH) ++dispatchInterfaces;
  }
  EXPECT_EQ(dispatchInterfaces, 13);
  for (const InterfaceCase& c : kInterfaces) {
    SCOPED_TRACE(c.name);
    ITypeInfo* info = typeNamed(c.name);
    // The lookup result is dereferenced next, so a missing interface ends the test here instead of
    // failing on a null pointer.
    ASSERT_NE(info, nullptr);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, c.methods);
    EXPECT_EQ(attr->cVars, c.properties);
    EXPECT_EQ((attr->wTypeFlags & TYPEFLAG_FHIDDEN) != 0, c.hidden);
    // The members are collected while the attributes are still held, because membersOf takes its
    // loop bounds from them. What it returns are copies, so both the attributes and the type
    // information can be released before the comparison.
    std::vector<Member> members = membersOf(info, attr);
    info->ReleaseTypeAttr(attr);
    info->Release();

    std::vector<std::string> expected = words(c.first);
    // Appending the second generation's words keeps the first's at their positions, so IVXQueue500
    // is checked against 57 + 3 = 60 entries.
    for (const std::string& w : words(c.added)) expected.push_back(w);
    // Stops on a different count, since the loop indexes both lists with the same k and would run
    // past the end of a shorter one.
    ASSERT_EQ(members.size(), expected.size());
    for (std::size_t k = 0; k < members.size(); ++k) {
      // Identifiers run from 1 without gaps, in the order of the table.
      EXPECT_EQ(members[k].id, static_cast<MEMBERID>(k + 1)) << expected[k];
      EXPECT_EQ(members[k].text, expected[k]) << "dispatch id " << k + 1;
      // One line of help each.
      EXPECT_FALSE(members[k].help.empty()) << expected[k];
      // find returns npos when the text holds no line break.
      EXPECT_EQ(members[k].help.find('\n'), std::string::npos) << expected[k];
    }
  }
}

// Compares what the library holds for both generations with each other, not with the tables. A
// client that knows the ids of the first interface finds the same members under them in the
// second.
TEST_F(TypeLibrary, EverySecondGenerationBeginsWithExactlyItsFirst) {
  // Keys are the second generations and values the first. Interfaces with a single generation have
  // no pair and are left out.
  for (const auto& [second, first] : std::map<std::string, std::string>{
           {"IVXQueueManager500", "IVXQueueManager200"}, {"IVXQueue500", "IVXQueue200"},
           {"IVXMessage500", "IVXMessage200"}, {"IVXPutMessageOptions500", "IVXPutMessageOptions200"},
           {"IVXGetMessageOptions500", "IVXGetMessageOptions200"}}) {
    SCOPED_TRACE(second);
    ITypeInfo* a = typeNamed(first);
    ITypeInfo* b = typeNamed(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    TYPEATTR *attrA = nullptr, *attrB = nullptr;
    ASSERT_EQ(a->GetTypeAttr(&attrA), S_OK);
    ASSERT_EQ(b->GetTypeAttr(&attrB), S_OK);
    std::vector<Member> ma = membersOf(a, attrA), mb = membersOf(b, attrB);
    a->ReleaseTypeAttr(attrA);
    b->ReleaseTypeAttr(attrB);
    a->Release();
    b->Release();
    // The second list must be strictly longer: an equal size would mean that it adds nothing. This
    // also keeps mb[k] within range for the loop below.
    ASSERT_GT(mb.size(), ma.size());
    for (std::size_t k = 0; k < ma.size(); ++k) {
      // Both lists are sorted by id, so a new member whose id fell among the old ones would shift
      // the rest and fail here. Help texts may differ between generations, as they are not
      // compared.
      EXPECT_EQ(mb[k].id, ma[k].id);
      EXPECT_EQ(mb[k].text, ma[k].text);
    }
  }
}

// One expected class of the library, with the interfaces it implements and whether a client may
// create it.
struct ClassCase {
  const char* name;
  // The test takes from this whether the creatable flag is expected: set for a non-null value,
  // clear for null.
  const char* progid;  // nullptr: no class object
  const char* defaultInterface;
  // Two where the class implements both generations of its interface, one where there is a single
  // generation. VXSession counts one, its only interface being of the first.
  int interfaces;
};

const ClassCase kClasses[] = {
    {"VXSession", "VXAUTO200.VXSession", "IVXSession200", 1},
    {"VXQueueManager", "VXAUTO200.VXQueueManager", "IVXQueueManager500", 2},
    {"VXQueue", "VXAUTO200.VXQueue", "IVXQueue500", 2},
    {"VXMessage", "VXAUTO200.VXMessage", "IVXMessage500", 2},
    {"VXPutMessageOptions", "VXAUTO200.VXPutMessageOptions", "IVXPutMessageOptions500", 2},
    {"VXGetMessageOptions", "VXAUTO200.VXGetMessageOptions", "IVXGetMessageOptions500", 2},
    {"VXDistributionList", "VXAUTO200.VXDistributionList", "IVXDistributionList500", 1},
    {"VXDistributionListItem", nullptr, "IVXDistributionListItem500", 1},
};

TEST_F(TypeLibrary, ClassesNameTheirDefaultInterfaceAndWhetherTheyCanBeCreated) {
  int classes = 0;
  for (UINT i = 0; i < library_->GetTypeInfoCount(); ++i) {
    TYPEKIND kind;
    if (SUCCEEDED(library_->GetTypeInfoType(i, &kind)) && kind == TKIND_COCLASS) ++classes;
  }
  // Equals the number of rows in the table, so a class added to the library needs a row there and
  // a higher count here.
  EXPECT_EQ(classes, 8);
  for (const ClassCase& c : kClasses) {
    SCOPED_TRACE(c.name);
    ITypeInfo* info = typeNamed(c.name);
    ASSERT_NE(info, nullptr);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // The distribution-list item is the one row expected without this flag. Its interface is what
    // AddDistributionListItem and the list's item properties lead to, all of which are typed as
    // DISPATCH.
    EXPECT_EQ((attr->wTypeFlags & TYPEFLAG_FCANCREATE) != 0, c.progid != nullptr);
    EXPECT_EQ(attr->cImplTypes, c.interfaces);
    // Stays empty when no implemented interface is flagged as default, and the comparison after
    // the loop then fails.
    std::string defaultName;
    for (UINT k = 0; k < attr->cImplTypes; ++k) {
      INT flags = 0;
      // The reference is a handle with meaning for this type information, so it has to be resolved
      // through the same object. The resolved interface description is a separate reference and is
      // released at the end of the pass.
      HREFTYPE ref = 0;
      ITypeInfo* impl = nullptr;
      ASSERT_EQ(info->GetImplTypeFlags(k, &flags), S_OK);
      ASSERT_EQ(info->GetRefTypeOfImplType(k, &ref), S_OK);
      ASSERT_EQ(info->GetRefTypeInfo(ref, &impl), S_OK);
      BSTR name = nullptr;
      // MEMBERID_NIL asks for the name of the interface itself rather than of one of its members.
      impl->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
      if (flags & IMPLTYPEFLAG_FDEFAULT) defaultName = narrow(name);
      SysFreeString(name);
      impl->Release();
    }
    EXPECT_EQ(defaultName, c.defaultInterface);
    info->ReleaseTypeAttr(attr);
    info->Release();
  }
}

// ---------------------------------------------------------------- the enumeration

struct FamilyCount {
  // The part of a constant's name before its first underscore, as familyOf cuts it.
  const char* family;
  int count;
};

// Exact sizes. A constant added to one of these families changes its number here and the total
// that the test expects.
constexpr FamilyCount kFamilies[] = {
    {"VX", 75},      {"VXCC", 4},     {"VXRC", 356},   {"VXRCCF", 184}, {"VXOO", 19},   {"VXCO", 3},
    {"VXGMO", 25},   {"VXPMO", 19},   {"VXPMRF", 6},   {"VXMO", 7},     {"VXCNO", 6},   {"VXBO", 3},
    {"VXMT", 10},    {"VXPER", 3},    {"VXPRI", 1},    {"VXEI", 1},     {"VXWI", 1},    {"VXFB", 50},
    {"VXRO", 26},    {"VXMF", 10},    {"VXENC", 15},   {"VXCCSI", 3},   {"VXOT", 19},   {"VXIA", 67},
    {"VXCA", 45},    {"VXIACF", 68},  {"VXCACF", 55},  {"VXIACH", 47},  {"VXCACH", 31}, {"VXBACF", 15},
    {"VXGACF", 9},   {"VXIASY", 12},  {"VXCMD", 58},   {"VXCBO", 12},   {"VXHA", 4},    {"VXHB", 2},
    {"VXIND", 2},    {"VXITEM", 8},   {"VXSEL", 6},    {"VXAT", 29},    {"VXPL", 10},
};

// Families whose size is a range rather than a number.
struct FamilyRange {
  // Families that share the same bounds, each of them checked on its own rather than as a sum.
  std::vector<const char*> families;
  // Both bounds are inclusive. The low ones start at 1 or 2, so a family that is missing
  // altogether is reported.
  int low, high;
};

const FamilyRange kRanges[] = {
    {{"VXOD", "VXMD", "VXMDE", "VXDH", "VXDLH", "VXRMH", "VXTM", "VXXQH", "VXWIH", "VXRFH", "VXCFH"}, 2, 5},
    {{"VXQT", "VXQA", "VXQDT", "VXUS", "VXMDS", "VXDL", "VXSP", "VXTT", "VXTC", "VXQSIE", "VXEVR", "VXCHAD",
      "VXQMT", "VXQMDT", "VXCQT", "VXSCO", "VXBND", "VXNC", "VXCMDL"},
     2, 17},
    {{"VXCHS", "VXCHSR", "VXCHIDS", "VXCHTAB", "VXMCAS", "VXIDO", "VXACT", "VXAR", "VXCGWI", "VXRQ", "VXEC",
      "VXIT", "VXOL", "VXRL", "VXBL", "VXIAV", "VXHC", "VXHO", "VXOPER", "VXROUTE", "VXRECORDING", "VXOA", "VXBA",
      "VXGA", "VXDHF", "VXRMHF", "VXMDEF", "VXRP", "VXQO", "VXPO", "VXFC", "VXSUS", "VXET"},
     1, 14},
};

// Every value the object tables and the reason-code table give, and the
// record lengths that this 64-bit build passes, which differ from the 32-bit
// layout's 336 and 152: the record-length exceptions.
const std::map<std::string, long> kValues = {
    {"VX_Q_NAME_LENGTH", 48}, {"VX_MSG_ID_LENGTH", 24}, {"VX_ACCOUNTING_TOKEN_LENGTH", 32},
    {"VX_MSG_HEADER_LENGTH", 4000}, {"VXCC_UNKNOWN", -1}, {"VXCC_OK", 0}, {"VXCC_WARNING", 1}, {"VXCC_FAILED", 2},
    {"VXRC_NONE", 0}, {"VXRC_ALREADY_CONNECTED", 2002}, {"VXRC_NO_MSG_AVAILABLE", 2033},
    {"VXRC_NOT_CONNECTED", 6124}, {"VXRC_NOT_OPEN", 6125}, {"VXRC_FUNCTION_NOT_SUPPORTED", 2298},
    {"VXRCCF_CFH_TYPE_ERROR", 3001},
    {"VXOO_BIND_AS_Q_DEF", 0}, {"VXOO_INPUT_AS_Q_DEF", 1}, {"VXOO_INPUT_SHARED", 2}, {"VXOO_INPUT_EXCLUSIVE", 4},
    {"VXOO_BROWSE", 8}, {"VXOO_OUTPUT", 16}, {"VXOO_INQUIRE", 32}, {"VXOO_SET", 64}, {"VXOO_SAVE_ALL_CONTEXT", 128},
    {"VXOO_PASS_IDENTITY_CONTEXT", 256}, {"VXOO_PASS_ALL_CONTEXT", 512}, {"VXOO_SET_IDENTITY_CONTEXT", 1024},
    {"VXOO_SET_ALL_CONTEXT", 2048}, {"VXOO_ALTERNATE_USER_AUTHORITY", 4096}, {"VXOO_FAIL_IF_QUIESCING", 8192},
    {"VXOO_BIND_ON_OPEN", 16384}, {"VXOO_BIND_NOT_FIXED", 32768}, {"VXOO_RESOLVE_NAMES", 65536},
    {"VXOO_RESOLVE_LOCAL_Q", 262144}, {"VXCO_NONE", 0}, {"VXCO_DELETE", 1}, {"VXCO_DELETE_PURGE", 2},
    {"VXGMO_NONE", 0}, {"VXGMO_NO_WAIT", 0}, {"VXGMO_VERSION_1", 1}, {"VXGMO_WAIT", 1}, {"VXGMO_SYNCPOINT", 2},
    {"VXGMO_VERSION_2", 2}, {"VXGMO_CURRENT_VERSION", 3}, {"VXGMO_VERSION_3", 3}, {"VXGMO_NO_SYNCPOINT", 4},
    {"VXGMO_SET_SIGNAL", 8}, {"VXGMO_BROWSE_FIRST", 16}, {"VXGMO_BROWSE_NEXT", 32},
    {"VXGMO_ACCEPT_TRUNCATED_MSG", 64}, {"VXGMO_MARK_SKIP_BACKOUT", 128}, {"VXGMO_MSG_UNDER_CURSOR", 256},
    {"VXGMO_LOCK", 512}, {"VXGMO_UNLOCK", 1024}, {"VXGMO_BROWSE_MSG_UNDER_CURSOR", 2048},
    {"VXGMO_SYNCPOINT_IF_PERSISTENT", 4096}, {"VXGMO_FAIL_IF_QUIESCING", 8192}, {"VXGMO_CONVERT", 16384},
    {"VXGMO_LOGICAL_ORDER", 32768}, {"VXGMO_COMPLETE_MSG", 65536}, {"VXGMO_ALL_MSGS_AVAILABLE", 131072},
    {"VXGMO_ALL_SEGMENTS_AVAILABLE", 262144}, {"VXPMO_NONE", 0}, {"VXPMO_VERSION_1", 1},
    {"VXPMO_CURRENT_VERSION", 2}, {"VXPMO_SYNCPOINT", 2}, {"VXPMO_VERSION_2", 2}, {"VXPMO_NO_SYNCPOINT", 4},
    {"VXPMO_DEFAULT_CONTEXT", 32}, {"VXPMO_NEW_MSG_ID", 64}, {"VXPMO_NEW_CORREL_ID", 128},
    {"VXPMO_CURRENT_LENGTH", 160},  // 152 in a 32-bit layout
    {"VXPMO_PASS_IDENTITY_CONTEXT", 256}, {"VXPMO_PASS_ALL_CONTEXT", 512}, {"VXPMO_SET_IDENTITY_CONTEXT", 1024},
    {"VXPMO_SET_ALL_CONTEXT", 2048}, {"VXPMO_ALTERNATE_USER_AUTHORITY", 4096}, {"VXPMO_FAIL_IF_QUIESCING", 8192},
    {"VXPMO_NO_CONTEXT", 16384}, {"VXPMO_LOGICAL_ORDER", 32768}, {"VXPMO_RESOLVE_LOCAL_Q", 262144},
    {"VXMO_NONE", 0}, {"VXMO_MATCH_MSG_ID", 1}, {"VXMO_MATCH_CORREL_ID", 2}, {"VXMO_MATCH_GROUP_ID", 4},
    {"VXMO_MATCH_MSG_SEQ_NUMBER", 8}, {"VXMO_MATCH_OFFSET", 16}, {"VXMO_MATCH_MSG_TOKEN", 32},
    {"VXPMRF_NONE", 0}, {"VXPMRF_MSG_ID", 1}, {"VXPMRF_CORREL_ID", 2}, {"VXPMRF_GROUP_ID", 4},
    {"VXPMRF_FEEDBACK", 8}, {"VXPMRF_ACCOUNTING_TOKEN", 16}, {"VXMF_ACCEPT_UNSUP_MASK", -1048576},
    {"VXMF_NONE", 0}, {"VXMF_SEGMENTATION_INHIBITED", 0}, {"VXMF_SEGMENTATION_ALLOWED", 1}, {"VXMF_SEGMENT", 2},
    {"VXMF_LAST_SEGMENT", 4}, {"VXMF_MSG_IN_GROUP", 8}, {"VXMF_LAST_MSG_IN_GROUP", 16},
    {"VXMF_REJECT_UNSUP_MASK", 4095}, {"VXMF_ACCEPT_UNSUP_IF_XMIT_MASK", 1044480}, {"VXPER_NOT_PERSISTENT", 0},
    {"VXPER_PERSISTENT", 1}, {"VXPER_PERSISTENCE_AS_Q_DEF", 2}, {"VXOT_Q", 1}, {"VXOT_NAMELIST", 2},
    {"VXOT_PROCESS", 3}, {"VXOT_Q_MGR", 5}, {"VXOT_CHANNEL", 6}, {"VXOT_RESERVED_1", 7}, {"VXOT_ALL", 1001},
    {"VXOT_ALIAS_Q", 1002}, {"VXOT_MODEL_Q", 1003}, {"VXOT_LOCAL_Q", 1004}, {"VXOT_REMOTE_Q", 1005},
    {"VXOT_SENDER_CHANNEL", 1007}, {"VXOT_SERVER_CHANNEL", 1008}, {"VXOT_REQUESTER_CHANNEL", 1009},
    {"VXOT_RECEIVER_CHANNEL", 1010}, {"VXOT_CURRENT_CHANNEL", 1011}, {"VXOT_SAVED_CHANNEL", 1012},
    {"VXOT_SVRCONN_CHANNEL", 1013}, {"VXOT_CLNTCONN_CHANNEL", 1014}, {"VXCNO_NONE", 0},
    {"VXCNO_STANDARD_BINDING", 0}, {"VXCNO_FASTPATH_BINDING", 1}, {"VXCNO_VERSION_1", 1}, {"VXCNO_VERSION_2", 2},
    {"VXCNO_CURRENT_VERSION", 2}, {"VXBO_NONE", 0}, {"VXBO_VERSION_1", 1}, {"VXBO_CURRENT_VERSION", 1},
    {"VXOD_CURRENT_LENGTH", 344},  // 336 in a 32-bit layout
    {"VXMD_CURRENT_VERSION", 2}, {"VXMT_REQUEST", 1}, {"VXMT_REPLY", 2}, {"VXMT_DATAGRAM", 8},
    {"VXPRI_PRIORITY_AS_Q_DEF", -1}, {"VXEI_UNLIMITED", -1}, {"VXWI_UNLIMITED", -1}, {"VXFB_ACTIVITY", 269},
    {"VXFB_APPL_FIRST", 65536}, {"VXRO_EXCEPTION", 16777216}, {"VXRO_EXPIRATION", 2097152},
    {"VXENC_NATIVE", 546}, {"VXENC_INTEGER_MASK", 15}, {"VXENC_DECIMAL_MASK", 240}, {"VXENC_FLOAT_MASK", 3840},
    {"VXCCSI_DEFAULT", 0}, {"VXCCSI_Q_MGR", 0}, {"VXCCSI_EMBEDDED", -1}, {"VXIA_CODED_CHAR_SET_ID", 2},
    {"VXIA_MAX_MSG_LENGTH", 13}, {"VXIA_DIST_LISTS", 34}, {"VXCA_COMMAND_INPUT_Q_NAME", 2003},
    {"VXCA_Q_MGR_NAME", 2015}, {"VXIACF_Q_MGR_ATTRS", 1001}, {"VXCACH_CHANNEL_NAME", 3501},
    {"VXCMD_CHANGE_Q_MGR", 1}, {"VXCMD_INQUIRE_Q_MGR", 2}, {"VXSEL_ANY_SELECTOR", -30001}, {"VXQT_LOCAL", 1},
    {"VXQT_ALIAS", 3}, {"VXSP_AVAILABLE", 1}, {"VXDL_SUPPORTED", 1}, {"VXCMDL_LEVEL_1", 100},
    {"VXHC_DEF_HCONN", 0}, {"VXHO_UNUSABLE_HOBJ", -1}, {"VXIAV_UNDEFINED", -2}, {"VXAT_NO_CONTEXT", 0},
    {"VXAT_USER_LAST", 999999999},
    // The attribute selectors the objects inquire, and the values of the records' fields.
    {"VXCA_BACKOUT_REQ_Q_NAME", 2019}, {"VXCA_BASE_Q_NAME", 2002}, {"VXCA_CHANNEL_AUTO_DEF_EXIT", 2026},
    {"VXCA_CREATION_DATE", 2004}, {"VXCA_CREATION_TIME", 2005}, {"VXCA_DEAD_LETTER_Q_NAME", 2006},
    {"VXCA_DEF_XMIT_Q_NAME", 2025}, {"VXCA_INITIATION_Q_NAME", 2008}, {"VXCA_PROCESS_NAME", 2012},
    {"VXCA_Q_DESC", 2013}, {"VXCA_Q_MGR_DESC", 2014}, {"VXCA_REMOTE_Q_MGR_NAME", 2017},
    {"VXCA_REMOTE_Q_NAME", 2018}, {"VXCA_TRIGGER_DATA", 2023}, {"VXCA_XMIT_Q_NAME", 2024},
    {"VXENC_DECIMAL_NORMAL", 16}, {"VXENC_DECIMAL_REVERSED", 32}, {"VXENC_DECIMAL_UNDEFINED", 0},
    {"VXENC_FLOAT_HEXF", 768}, {"VXENC_FLOAT_IEEE_NORMAL", 256}, {"VXENC_FLOAT_IEEE_REVERSED", 512},
    {"VXENC_FLOAT_UNDEFINED", 0}, {"VXENC_INTEGER_NORMAL", 1}, {"VXENC_INTEGER_REVERSED", 2},
    {"VXENC_INTEGER_UNDEFINED", 0}, {"VXENC_RESERVED_MASK", -4096}, {"VXFB_NONE", 0},
    {"VXIA_AUTHORITY_EVENT", 47}, {"VXIA_BACKOUT_THRESHOLD", 22}, {"VXIA_CHANNEL_AUTO_DEF", 55},
    {"VXIA_CHANNEL_AUTO_DEF_EVENT", 56}, {"VXIA_COMMAND_LEVEL", 31}, {"VXIA_CURRENT_Q_DEPTH", 3},
    {"VXIA_DEFINITION_TYPE", 7}, {"VXIA_DEF_INPUT_OPEN_OPTION", 4}, {"VXIA_DEF_PERSISTENCE", 5},
    {"VXIA_DEF_PRIORITY", 6}, {"VXIA_HARDEN_GET_BACKOUT", 8}, {"VXIA_INHIBIT_EVENT", 48}, {"VXIA_INHIBIT_GET", 9},
    {"VXIA_INHIBIT_PUT", 10}, {"VXIA_LOCAL_EVENT", 49}, {"VXIA_MAX_HANDLES", 11}, {"VXIA_MAX_PRIORITY", 14},
    {"VXIA_MAX_Q_DEPTH", 15}, {"VXIA_MAX_UNCOMMITTED_MSGS", 33}, {"VXIA_MSG_DELIVERY_SEQUENCE", 16},
    {"VXIA_OPEN_INPUT_COUNT", 17}, {"VXIA_OPEN_OUTPUT_COUNT", 18}, {"VXIA_PERFORMANCE_EVENT", 53},
    {"VXIA_PLATFORM", 32}, {"VXIA_Q_DEPTH_HIGH_EVENT", 43}, {"VXIA_Q_DEPTH_HIGH_LIMIT", 40},
    {"VXIA_Q_DEPTH_LOW_EVENT", 44}, {"VXIA_Q_DEPTH_LOW_LIMIT", 41}, {"VXIA_Q_DEPTH_MAX_EVENT", 42},
    {"VXIA_Q_SERVICE_INTERVAL", 54}, {"VXIA_Q_SERVICE_INTERVAL_EVENT", 46}, {"VXIA_Q_TYPE", 20},
    {"VXIA_REMOTE_EVENT", 50}, {"VXIA_RETENTION_INTERVAL", 21}, {"VXIA_SCOPE", 45}, {"VXIA_SHAREABILITY", 23},
    {"VXIA_START_STOP_EVENT", 52}, {"VXIA_SYNCPOINT", 30}, {"VXIA_TRIGGER_CONTROL", 24},
    {"VXIA_TRIGGER_DEPTH", 29}, {"VXIA_TRIGGER_INTERVAL", 25}, {"VXIA_TRIGGER_MSG_PRIORITY", 26},
    {"VXIA_TRIGGER_TYPE", 28}, {"VXIA_USAGE", 12}, {"VXMT_REPORT", 4}, {"VXOL_UNDEFINED", -1},
    {"VXRL_UNDEFINED", -1},
};

// Object-library codes of the trace facility's table that the enumeration
// leaves out.
constexpr const char* kWithoutConstant[] = {"VXRC_FLOAT_CONVERSION_ERROR", "VXRC_DISTRIBUTION_LIST_EMPTY",
                                            "VXRC_INCONSISTENT_OPEN_OPTIONS", "VXRC_WRONG_VERSION"};

// Cuts at the first underscore, so names sharing leading letters stay in separate families:
// VXRCCF_CFH_TYPE_ERROR belongs to VXRCCF and not to VXRC, and VX_Q_NAME_LENGTH to VX. A name
// without an underscore is a family of its own.
std::string familyOf(const std::string& name) {
  const std::size_t underscore = name.find('_');
  return underscore == std::string::npos ? name : name.substr(0, underscore);
}

// Gathers the whole enumeration into two maps in one pass, releases the type information, and then
// makes the checks on the maps alone.
TEST_F(TypeLibrary, TheEnumerationHasEveryFamilyAndValue) {
  ITypeInfo* info = typeNamed("VX");
  ASSERT_NE(info, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_ENUM);
  std::map<std::string, long> constants;
  std::map<std::string, int> families;
  for (UINT k = 0; k < attr->cVars; ++k) {
    VARDESC* v = nullptr;
    ASSERT_EQ(info->GetVarDesc(k, &v), S_OK);
    // The value pointer belongs to a union that is valid for constants, and lVal to a variant that
    // must hold VT_I4. Both are therefore asserted before the value is read.
    ASSERT_EQ(v->varkind, VAR_CONST);
    ASSERT_EQ(v->lpvarValue->vt, VT_I4);
    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(v->memid, &name, nullptr, nullptr, nullptr), S_OK);
    const std::string text = narrow(name);
    SysFreeString(name);
    // emplace refuses a name that is already present and keeps the first value; the refusal is
    // reported as a duplicate. The family count below still rises for it, so counts and total
    // would then disagree.
    EXPECT_TRUE(constants.emplace(text, v->lpvarValue->lVal).second) << text << " twice";
    ++families[familyOf(text)];
    info->ReleaseVarDesc(v);
  }
  info->ReleaseTypeAttr(attr);
  info->Release();

  // The exact families add up to 1326, which leaves 293 for the ranged ones and those of the
  // command format. A constant gained or lost inside a range goes unnoticed there but changes this
  // total.
  EXPECT_EQ(constants.size(), 1619u);
  // Indexing the map creates a zero entry for an unknown family, so one that is missing is
  // reported as 0 against its expected count.
  for (const FamilyCount& f : kFamilies) EXPECT_EQ(families[f.family], f.count) << f.family;
  for (const FamilyRange& r : kRanges) {
    for (const char* f : r.families) {
      EXPECT_GE(families[f], r.low) << f;
      EXPECT_LE(families[f], r.high) << f;
    }
  }
  // The command format's structures: sixteen, seven and two constants, then
  // ten families of one.
  EXPECT_EQ(families["VXCFT"], 16);
  EXPECT_EQ(families["VXCFOP"], 7);
  EXPECT_EQ(families["VXCFC"], 2);
  for (const auto& [name, value] : kValues) {
    auto it = constants.find(name);
    // A missing name ends the test, because the iterator is dereferenced next; a wrong value is
    // reported and the loop goes on to the following names.
    ASSERT_NE(it, constants.end()) << name;
    EXPECT_EQ(it->second, value) << name;
  }
  // Checked by name, so giving one of these a constant fails here even if the family size and the
  // total were adjusted for it.
  for (const char* name : kWithoutConstant) EXPECT_EQ(constants.count(name), 0u) << name;
}

}  // namespace
