// vxqm put and vxqm get: messages moved through the thirteen calls, the
// same code a program runs, so the command line behaves exactly as a
// program does; and the forms in which vxqm shows a message.
// Thread-safety: one thread (the tool's).
#pragma once

#include <string>
#include <string_view>

#include "binding/vxapi.h"
#include "qm/admin.h"
#include "qm/command_line.h"

namespace vx::qm::cli {

// Puts one message (or one per line) to the queue named by the invocation's
// word; prints each new message identifier in hexadecimal.
int putCommand(Invocation& invocation);
// Gets (or browses) messages and prints them, or writes their data to a
// file. A message is taken from the queue only once what it printed or
// wrote is out: gets run under syncpoint and are committed after the output.
int getCommand(Invocation& invocation);

// "2085 VXRC_UNKNOWN_OBJECT_NAME: no such queue" (the hint where one helps).
std::string reasonText(VXLONG reason);

// Every descriptor field with its label and value as vxqm shows them
// (identifiers in hexadecimal, the put time in ISO form, words for the
// persistence and message type).
ShownAttributes descriptorFields(const VXMD& md);
// The message's fields and length into the open object of `json`, and with
// `withData` its data: "data" as text with "encoding": "text" when it reads
// as text, else in base64 with "encoding": "base64".
void writeMessageJson(JsonWriter& json, const VXMD& md, std::string_view data, bool withData = true);
// The data as vxqm prints it: the text itself (ending in a line feed) when
// it reads as text, else a hexadecimal dump of its first 256 bytes.
std::string dataForTerminal(std::string_view data, const char* indent);

}  // namespace vx::qm::cli
