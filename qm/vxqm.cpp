// vxqm: creates, starts, stops, backs up and restores local queue managers;
// defines, alters, shows, browses and purges their queues; puts and gets
// messages; shows connections and ends those that hold work; lists the
// incidents a queue manager reported.
//
// Every command is one row of kCommands: its synopsis, options, example and
// handler. The parser, the help and the checks of what a command accepts all
// read that one table, so an option added to a row is parsed, checked and
// documented at once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "qm/admin_store.h"
#include "qm/attributes.h"
#include "qm/command_line.h"
#include "qm/message_commands.h"
#include "qm/paths.h"

#ifndef VX_VERSION
// Stands in when the build passes no VX_VERSION, so that --version still has a text to print.
#define VX_VERSION "unknown"
#endif

namespace {

using namespace vx::qm;
using namespace vx::qm::cli;

// One option as the parser, the check in run and the help all read it. The pointers are to string
// literals in the command table, so nothing here is owned or freed.
struct OptionInfo {
  const char* name;     // without the leading "--"
  // The null is what makes an option a flag: takesValue looks at it to decide whether the next
  // argument belongs to the option. So "--limit 10" uses up the 10, while in "--purge ORDERS" the
  // word ORDERS stays a word of the command.
  const char* value;    // what its value is, or nullptr for a flag
  const char* meaning;  // one line
};

// Bits joined with |, each tested on its own with &: define carries 1 | 4 = 5, so it accepts -m
// and attribute options but not --json.
enum CommandTraits : unsigned {
  kUsesQueueManager = 1,  // -m QM names the queue manager it acts on
  kOffersJson = 2,        // --json prints one JSON document
  kTakesAttributes = 4,   // --ATTRIBUTE VALUE pairs of the attribute table
};

// A row of the command table. What a command shares with others (-m, --json, the attribute
// options) is told by its traits and not listed among its options; run and printCommandHelp look
// at the two separately.
struct Command {
  const char* name;
  const char* synopsis;  // after "vxqm "
  const char* summary;   // what it does, one or more lines
  // A name used by several commands must take a value in all of them or in none, because
  // takesValue settles the question from the first row that has the name, before the command is
  // known.
  std::vector<OptionInfo> options;
  const char* example;
  unsigned traits;
  // Returns the exit code of the process. It is called once run has checked that each option
  // belongs to the command; the number of words and the values of the options are left to the
  // handler.
  int (*run)(Invocation&);
};

// Declared ahead because the table below points at these handlers, which are defined after the
// parsing and printing helpers that read the table.
int runCreate(Invocation&);
int runDelete(Invocation&);
int runStart(Invocation&);
int runStop(Invocation&);
int runList(Invocation&);
int runDefine(Invocation&);
int runAlter(Invocation&);
int runShow(Invocation&);
int runBrowse(Invocation&);
int runPurge(Invocation&);
int runBackout(Invocation&);
int runBackup(Invocation&);
int runRestore(Invocation&);

// Built at the first call and kept until the process ends, which is why findCommand and findOption
// can hand out pointers into it. The order of the rows is the order in which the help and the
// error messages name the commands.
const std::vector<Command>& commands() {
  static const std::vector<Command> kCommands = {
      {"create", "create NAME [--default] [--group GROUP]",
       "Creates a queue manager, running, with the model queue VXQM.DEFAULT.MODEL. Its files are\n"
       "private to you (directory 0700, files 0600), or shared with GROUP (02770 and 0660).",
       {{"default", nullptr, "make it the default queue manager (--default=no leaves the default as it is)"},
        {"group", "GROUP", "share its files with the members of GROUP"}},
       "vxqm create QM1 --default", 0, runCreate},
      {"delete", "delete NAME | delete queue NAME [-m QM] [--purge]",
       "Deletes a queue manager with everything in it, or one queue.",
       {{"purge", nullptr, "delete the queue even when it holds messages"}}, "vxqm delete queue ORDERS --purge",
       kUsesQueueManager, runDelete},
      {"start", "start NAME", "Starts a stopped queue manager; its non-persistent messages do not survive.", {},
       "vxqm start QM1", 0, runStart},
      {"stop", "stop NAME",
       "Stops a queue manager: its connections break (2009) and new connects fail (2059) until it starts.", {},
       "vxqm stop QM1", 0, runStop},
      {"list", "list [--json]", "Lists the queue managers and their state; * marks the default.", {}, "vxqm list",
       kOffersJson, runList},
      {"define", "define queue NAME [-m QM] [--type local|model|alias] [--target QUEUE] [--ATTRIBUTE VALUE]...",
       "Defines a queue. An alias needs --target; a model queue makes dynamic queues\n"
       "(--definition temporary-dynamic or permanent-dynamic).",
       {{"type", "local|model|alias", "the kind of queue (local when not given)"}},
       "vxqm define queue ORDERS --max-depth 10000 --default-persistence persistent", kUsesQueueManager | kTakesAttributes,
       runDefine},
      {"alter", "alter queue NAME [-m QM] --ATTRIBUTE VALUE... | alter qmgr [-m QM] --ATTRIBUTE VALUE...",
       "Changes attributes of a queue or of the queue manager.", {}, "vxqm alter queue ORDERS --inhibit-put yes",
       kUsesQueueManager | kTakesAttributes, runAlter},
      {"show", "show [-m QM] | show queue NAME | show queues | show connections | show incidents  [--json]",
       "Shows the queue manager's attributes, one queue's (with its depth and open counts), the\n"
       "list of queues, the connections with the messages their units of work hold, or the\n"
       "incidents it reported (damaged messages it set aside or sent to the dead-letter queue).",
       {}, "vxqm show queue ORDERS --json", kUsesQueueManager | kOffersJson, runShow},
      {"put", "put QUEUE [-m QM] [--text TEXT | --file FILE] [--lines] [OPTIONS]",
       "Puts one message, or one per line with --lines, from --text, --file or standard input,\n"
       "and prints the identifier of each message put.",
       {{"text", "TEXT", "the message's data (format VXSTR unless --format says otherwise)"},
        {"file", "FILE", "the message's data: the bytes of FILE"},
        {"lines", nullptr, "one message per line of the input, without its line feed"},
        {"persistent", nullptr, "a persistent message (--persistent=no: not persistent; default: the queue's)"},
        {"priority", "N", "priority 0 to 9 (default: the queue's)"},
        {"expiry", "SECONDS", "discard the message when no get took it within SECONDS (to 0.1 s)"},
        {"correlation-id", "HEX", "the correlation identifier (up to 48 hex digits, zero-filled)"},
        {"message-id", "HEX", "the message identifier (default: a new one for each message)"},
        {"reply-to", "QUEUE", "the queue for replies"},
        {"reply-to-qmgr", "QM", "the queue manager of --reply-to (default: this one)"},
        {"format", "NAME", "the format name, up to 8 characters (none: blank)"},
        {"ccsid", "N", "the coded character set of the data (default: the queue manager's)"},
        {"syncpoint", nullptr, "put every message in one unit of work, committed at the end (all or none)"},
        {"commit", nullptr, "with --syncpoint: commit the unit at the end (the default)"},
        {"backout", nullptr, "with --syncpoint: back the unit out at the end instead"}},
       "printf 'a\\nb\\n' | vxqm put ORDERS --lines --persistent --priority 5", kUsesQueueManager, putCommand},
      {"get", "get QUEUE [-m QM] [--wait SECONDS] [--count N | --all] [--browse] [OPTIONS]",
       "Takes messages from a queue (or with --browse looks at them) and prints each: a line of its\n"
       "descriptor and its data as text, or a hex dump when it is not text. Exits with 3 when no\n"
       "message came. A message leaves the queue only once its output is written.",
       {{"wait", "SECONDS", "wait up to SECONDS (to 0.001 s, or unlimited) for each message"},
        {"count", "N", "take up to N messages (default 1)"},
        {"all", nullptr, "take every message there is (with --wait: until none came in time)"},
        {"browse", nullptr, "look at the messages without taking them"},
        {"match-message-id", "HEX", "only the message with this identifier"},
        {"match-correlation-id", "HEX", "only messages with this correlation identifier"},
        {"output", "FILE|-", "write the data alone to FILE (replaced), or to standard output with -"}},
       "vxqm get ORDERS --wait 5 --count 10", kUsesQueueManager | kOffersJson, getCommand},
      {"browse", "browse QUEUE [-m QM] [--limit N] [--full] [--json]",
       "Lists the messages of a queue without taking them, in the order gets take them, with those\n"
       "in units of work last.",
       {{"limit", "N", "show at most N messages (default 100)"},
        {"full", nullptr, "show every descriptor field of each message"}},
       "vxqm browse ORDERS --limit 10", kUsesQueueManager | kOffersJson, runBrowse},
      {"purge", "purge QUEUE [-m QM]", "Removes every committed message of a queue.", {}, "vxqm purge ORDERS",
       kUsesQueueManager, runPurge},
      {"backout", "backout CONNECTION [-m QM] [--force]",
       "Ends a connection (see show connections): backs out its unit of work, so the messages it\n"
       "held are back on their queues. A live process's connection needs --force; its next call\n"
       "then fails with 2009.",
       {{"force", nullptr, "end the connection even though its process is alive"}}, "vxqm backout 12",
       kUsesQueueManager, runBackout},
      {"backup", "backup QM FILE",
       "Copies a queue manager into FILE while it runs: one consistent snapshot of every\n"
       "committed message and definition (FILE is replaced, private to you).",
       {}, "vxqm backup QM1 /var/backups/qm1.db", 0, runBackup},
      {"restore", "restore FILE QM",
       "Makes the new queue manager QM from a backup, as a restart would leave it: units of work\n"
       "open at the backup are backed out and non-persistent messages are left out.",
       {}, "vxqm restore /var/backups/qm1.db QM1.COPY", 0, runRestore},
  };
  // The table is const and never resized after its construction, so pointers to its rows and to
  // their options stay good.
  return kCommands;
}

// Meanings of the attribute options of define and alter.
const char* attributeMeaning(std::string_view option) {
  // Searched by name, so the order of the entries is free. An attribute without an entry still
  // works as an option; its help line merely has no meaning beside it.
  static const std::pair<const char*, const char*> kMeanings[] = {
      {"target", "the queue an alias stands for"},
      {"description", "a description, up to 64 characters"},
      {"max-depth", "the most messages the queue holds"},
      {"max-length", "the longest message in bytes"},
      {"default-priority", "the priority of messages put with the queue's default"},
      {"default-persistence", "the persistence of messages put with the queue's default"},
      {"default-input", "how an open for input as the queue's default shares the queue"},
      {"inhibit-get", "refuse gets (2016)"},
      {"inhibit-put", "refuse puts (2051)"},
      {"shareable", "whether several connections may open it for input"},
      {"delivery", "the order gets take messages in"},
      {"definition", "what a model queue makes: temporary or permanent dynamic queues [model]"},
      {"backout-threshold", "the backout count a message may reach"},
      {"backout-queue", "where messages past the backout threshold belong"},
      {"harden-get-backout", "whether backout counts survive a restart"},
      {"initiation-queue", "the initiation queue of triggering"},
      {"process", "the process definition of triggering"},
      {"trigger-control", "triggering on or off"},
      {"trigger-type", "when a trigger message is made"},
      {"trigger-depth", "the depth that makes a trigger message (trigger-type depth)"},
      {"trigger-priority", "the lowest priority that counts for triggering"},
      {"trigger-data", "data for the triggered process, up to 64 characters"},
      {"retention-interval", "hours the queue is needed for"},
      {"usage", "a normal or a transmission queue"},
      {"scope", "where the queue's name is known"},
      {"depth-high-limit", "percent of max-depth that raises a depth-high event"},
      {"depth-low-limit", "percent of max-depth that raises a depth-low event"},
      {"depth-high-event", "the queue-depth-high event"},
      {"depth-low-event", "the queue-depth-low event"},
      {"depth-max-event", "the queue-full event"},
      {"service-interval", "milliseconds of the service-interval event"},
      {"service-interval-event", "which service-interval event is raised"},
      {"max-uncommitted", "the most messages one unit of work holds"},
      {"max-handles", "the most objects one connection has open"},
      {"dead-letter-queue", "where undeliverable messages go"},
      {"default-transmission-queue", "the default transmission queue"},
      {"ccsid", "the queue manager's coded character set"},
      {"trigger-interval", "milliseconds between trigger messages"},
      {"authority-event", "authority events"},
      {"inhibit-event", "inhibit events"},
      {"local-event", "local events"},
      {"performance-event", "performance events"},
      {"remote-event", "remote events"},
      {"start-stop-event", "start and stop events"},
  };
  for (auto [name, meaning] : kMeanings) {
    if (option == name) return meaning;
  }
  // An empty text and not a null pointer, because printCommandHelp makes a std::string of the
  // result.
  return "";
}

// The match is exact, upper and lower case included, and no abbreviation is accepted. Null means
// unknown, which run answers with the list of commands.
const Command* findCommand(std::string_view name) {
  for (const auto& c : commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Finds only the options written in the command's own row. Null is therefore not yet an error: the
// name may still be an attribute option, which run tests with isAttributeOption for commands that
// take them.
const OptionInfo* findOption(const Command& c, std::string_view name) {
  for (const auto& o : c.options) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

bool isAttributeOption(std::string_view name) {
  // Accepted whatever the attribute table holds; the help prints this option by hand as well.
  if (name == "definition") return true;
  std::size_t count = 0;
  const Attribute* all = attributes(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Not every attribute has an option name, and comparing a string_view with a null pointer
    // would be undefined, so the null test has to come first.
    if (all[i].option != nullptr && name == all[i].option) return true;
  }
  return false;
}

// Whether --NAME takes a value, before the command is known: every option
// name means the same in every command (a flag everywhere or a value
// everywhere), so options may come before the command too.
bool takesValue(std::string_view name) {
  // The first row that has the name decides. An option no row and no attribute knows counts as a
  // flag: in "--bogus X" the X stays a word, and run later reports --bogus as unknown for the
  // command.
  for (const auto& c : commands()) {
    if (const OptionInfo* o = findOption(c, name)) return o->value != nullptr;
  }
  return isAttributeOption(name);
}

// "--max-depth N", "--inhibit-put yes|no", "--description TEXT".
std::string attributeUsage(const Attribute& a) {
  // The option name must not be null; printCommandHelp skips attributes without one before it
  // calls here. A list of words takes precedence over a character value, and what is neither is
  // shown as a number N.
  std::string value;
  if (a.words != nullptr) {
    // The list ends at an entry whose word is null. The separator is put before each word but the
    // first, so the words yes and no come out as "yes|no".
    for (const AttributeWord* w = a.words; w->word != nullptr; ++w) value += std::string(value.empty() ? "" : "|") + w->word;
  } else if (a.character) {
    value = a.length == 48 ? "NAME" : "TEXT";
  } else {
    value = "N";
  }
  return std::string("--") + a.option + " " + value;
}

// Keeps the meanings in one column. Up to 34 characters the option and its meaning share a line; a
// longer one, such as the 48 characters of "--definition temporary-dynamic|permanent-dynamic",
// gets a line to itself and the meaning follows below, behind 34 blanks.
void printOption(const std::string& left, const char* meaning) {
  if (left.size() <= 34) {
    std::printf("  %-34s %s\n", left.c_str(), meaning);
  } else {
    std::printf("  %s\n  %-34s %s\n", left.c_str(), "", meaning);
  }
}

// Prints the row's own options first, then those its traits bring, then the attribute lists, so
// the help follows from the same data that run checks against.
void printCommandHelp(const Command& c) {
  std::printf("usage: vxqm %s\n\n%s\n\noptions:\n", c.synopsis, c.summary);
  for (const auto& o : c.options) {
    printOption(std::string("--") + o.name + (o.value ? std::string(" ") + o.value : ""), o.meaning);
  }
  if (c.traits & kUsesQueueManager) printOption("-m, --qmgr QM", "the queue manager (default: the default one)");
  if (c.traits & kOffersJson) printOption("--json", "print one JSON document instead of text");
  printOption("--help", "this help");
  if (c.traits & kTakesAttributes) {
    std::size_t count = 0;
    const Attribute* all = attributes(count);
    // Only define stops after the queue attributes. Any other command with kTakesAttributes, which
    // is alter today, gets a second list for the queue manager.
    bool forQueues = std::strcmp(c.name, "define") == 0;
    for (int pass = 0; pass < (forQueues ? 1 : 2); ++pass) {
      // The first pass selects attributes by any of the queue kinds, the second by the queue
      // manager's bit. An attribute whose scope has bits of both would be listed in both passes.
      unsigned scope = pass == 0 ? kAnyQueue : kQueueManager;
      std::printf("\n%s attributes:\n", pass == 0 ? "queue" : "queue manager (alter qmgr)");
      if (pass == 0) printOption("--definition temporary-dynamic|permanent-dynamic", attributeMeaning("definition"));
      for (std::size_t i = 0; i < count; ++i) {
        const Attribute& a = all[i];
        if (a.option == nullptr || !(a.scope & scope)) continue;
        std::string meaning = attributeMeaning(a.option);
        // A range is added only to plain numbers, and only when the upper bound is above the lower
        // one; equal bounds mean there is no range to show. Bounds of 0 and 9 would add " (0 to
        // 9)".
        if (a.words == nullptr && !a.character && a.high > a.low) {
          meaning += " (" + std::to_string(a.low) + " to " + std::to_string(a.high) + ")";
        }
        // An attribute that does not apply to all kinds of queue is marked. Alias alone gives
        // "[alias]", and every other partial set is labelled "[local, model]", so a new
        // combination of kinds would need a label of its own.
        if ((a.scope & kAnyQueue) != kAnyQueue && pass == 0) {
          meaning += (a.scope & kAnyQueue) == kAliasQueue ? " [alias]" : " [local, model]";
        }
        printOption(attributeUsage(a), meaning.c_str());
      }
    }
  }
  std::printf("\nexample:\n  %s\n", c.example);
}

// The stream is a parameter because help that was asked for goes to standard output, while the
// help shown for a missing command goes to standard error with a usage exit code.
void printHelp(FILE* to) {
  std::fprintf(to, "usage: vxqm COMMAND [ARGUMENTS] [OPTIONS]   (vxqm COMMAND --help tells more)\n\n");
  for (const auto& c : commands()) {
    // strcspn gives the length up to the first line feed, or the whole length when there is none,
    // so a summary of several lines contributes just its first line to the list.
    std::string first(c.summary, std::strcspn(c.summary, "\n"));
    std::fprintf(to, "  %-9s %s\n", c.name, first.c_str());
  }
  std::fprintf(to,
               "\nOptions may come before or after the command. -m QM names the queue manager (else the\n"
               "default); --json prints JSON (show, list, browse, get); --version prints the version.\n"
               "Exit codes: 0 done, 1 failed, 2 usage error, 3 no message (get).\n"
               "Queue managers live under $VXQM_ROOT (now %s); --pg CONNINFO (or $VXQM_PG, a libpq\n"
               "connection string) works on those of a PostgreSQL server instead.\n",
               rootDirectory().c_str());
}

// ---------------------------------------------------------------- output

void printAttributes(const ShownAttributes& attributes) {
  // A first pass finds the longest label so that the second can line up the values. The width is
  // cast because "%-*s" takes an int.
  std::size_t width = 0;
  for (const auto& a : attributes) width = std::max(width, a.label.size());
  for (const auto& a : attributes) std::printf("  %-*s  %s\n", static_cast<int>(width), a.label.c_str(), a.value.c_str());
}

// Writes keys and values only: the caller opens the object before the call and closes it after,
// and may add fields of its own in between.
void jsonAttributes(JsonWriter& json, const ShownAttributes& attributes) {
  for (const auto& a : attributes) {
    json.key(a.label);
    std::int64_t n = 0;
    // A value marked as a number becomes a JSON number only when it parses within these bounds.
    // One that does not is written as a string, so the key is never left without a value.
    if (a.number && parseWhole(a.value, -999999999999, 999999999999, n)) {
      json.value(n);
    } else {
      json.value(a.value);
    }
  }
}

// Written by length and not through a format, so a percent sign or a zero byte in the text goes
// out as it is.
void printJson(JsonWriter& json) {
  std::string text = json.take();
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Returns -1 when the handler may go on, otherwise the exit code to return, which is why callers
// test for >= 0. Handlers read their options before they call it: a problem noted on the way is
// then reported here, ahead of a wrong number of words and before any store is touched.
int onlyWords(Invocation& inv, std::size_t n, const char* usage) {
  if (!inv.ok()) return usageError(inv.command, inv.problem);
  if (inv.words.size() != n) return usageError(inv.command, std::string("usage: vxqm ") + usage);
  return -1;
}

// ---------------------------------------------------------------- commands

// The store whose queue managers the commands administer.
QueueManagerAdmin& administration() {
  // Made at the first use, which is inside a handler and so after run has read all arguments. A
  // --pg setting is therefore already in the environment when the store is chosen; creating this
  // any earlier would miss it.
  static const std::unique_ptr<QueueManagerAdmin> admin = newQueueManagerAdmin();
  return *admin;
}

int runCreate(Invocation& inv) {
  // The options are read before onlyWords so that their problems are known when it looks for them.
  bool makeDefault = inv.flag("default");
  // Stays empty when --group is not given and is passed on all the same; an empty group is how
  // create is told that none was asked for.
  std::string group;
  inv.text("group", group);
  if (int bad = onlyWords(inv, 1, "create NAME [--default] [--group GROUP]"); bad >= 0) return bad;
  std::string error;
  if (!administration().create(inv.words[0], makeDefault, error, group)) return reportFailure(error);
  std::printf("queue manager %s created%s\n", inv.words[0].c_str(), makeDefault ? " (default)" : "");
  return kDone;
}

int runDelete(Invocation& inv) {
  bool purge = inv.flag("purge");
  std::string error;
  // Two words starting with "queue" mean a queue; one word means a queue manager. "delete queue"
  // without a name thus goes on to the second form and addresses a queue manager called queue.
  if (inv.words.size() == 2 && inv.words[0] == "queue") {
    if (!inv.ok()) return usageError(inv.command, inv.problem);
    std::unique_ptr<AdminStore> session = administration().session();
  AdminStore& s = *session;
    // The || stops at the first failure, so deleteQueue runs only on an opened store and `error`
    // holds the text of the call that failed. The other handlers chain open and their work the
    // same way.
    if (!s.open(inv.queueManager, error) || !s.deleteQueue(inv.words[1], purge, error)) return reportFailure(error);
    std::printf("queue %s deleted from %s\n", inv.words[1].c_str(), s.name().c_str());
    return kDone;
  }
  // The row in the table covers both forms of delete, so run lets --purge and -m through for
  // either. Here they are refused for a queue manager; the refusal is only recorded, and the
  // onlyWords call below turns it into the usage error before anything is removed.
  if (purge) inv.refuse("--purge applies to delete queue NAME only");
  if (!inv.queueManager.empty()) inv.refuse("-m applies to delete queue NAME only (delete NAME names the queue manager)");
  if (int bad = onlyWords(inv, 1, "delete NAME | delete queue NAME [-m QM] [--purge]"); bad >= 0) return bad;
  if (!administration().remove(inv.words[0], error)) return reportFailure(error);
  std::printf("queue manager %s deleted\n", inv.words[0].c_str());
  return kDone;
}

// The shared body of start and stop, which differ in the call made and the words printed.
int runStartOrStop(Invocation& inv, bool start) {
  if (int bad = onlyWords(inv, 1, start ? "start NAME" : "stop NAME"); bad >= 0) return bad;
  std::string error;
  bool ok = start ? administration().start(inv.words[0], error) : administration().stop(inv.words[0], error);
  if (!ok) return reportFailure(error);
  std::printf("queue manager %s %s\n", inv.words[0].c_str(), start ? "started" : "stopped");
  return kDone;
}
int runStart(Invocation& inv) { return runStartOrStop(inv, true); }
int runStop(Invocation& inv) { return runStartOrStop(inv, false); }

int runList(Invocation& inv) {
  if (int bad = onlyWords(inv, 0, "list [--json]"); bad >= 0) return bad;
  std::vector<QueueManagerStatus> all = administration().list();
  // A problem outranks the running state: a queue manager with a problem is shown as unusable
  // whatever `running` says. The returned texts are literals, and the JSON output uses the same
  // words as the list.
  auto status = [](const QueueManagerStatus& st) {
    return !st.problem.empty() ? "unusable" : st.running ? "running" : "stopped";
  };
  if (inv.json) {
    JsonWriter json;
    json.beginObject();
    json.field("root", administration().location());
    json.key("queue-managers").beginArray();
    for (const auto& st : all) {
      json.beginObject();
      json.field("name", st.name);
      json.field("status", status(st));
      json.field("default", st.isDefault);
      json.optionalField("problem", !st.problem.empty(), st.problem);
      json.endObject();
    }
    json.endArray();
    json.endObject();
    printJson(json);
    return kDone;
  }
  // No queue managers is a valid answer and exits with success. JSON readers get an empty array
  // instead of this sentence, since that branch has returned already.
  if (all.empty()) {
    std::printf("no queue managers under %s (vxqm create NAME --default makes one)\n",
                administration().location().c_str());
    return kDone;
  }
  for (const auto& st : all) {
    // The string built from ": " and the problem is a temporary that lives until the end of the
    // full expression, so its c_str() is still good while printf runs.
    std::printf("%c %-48s %s%s\n", st.isDefault ? '*' : ' ', st.name.c_str(), status(st),
                st.problem.empty() ? "" : (": " + st.problem).c_str());
  }
  return kDone;
}

int runDefine(Invocation& inv) {
  // Set beforehand because reading the option leaves the variable alone when --type is not given,
  // as the table's "local when not given" promises.
  std::string type = "local";
  inv.text("type", type);
  if (int bad = onlyWords(inv, 2, "define queue NAME [--type local|model|alias] [--ATTRIBUTE VALUE]..."); bad >= 0) {
    return bad;
  }
  // onlyWords checks just the count, so the first word still has to be compared: "define topic X"
  // has two words and is refused here.
  if (inv.words[0] != "queue") return usageError(inv.command, "usage: vxqm define queue NAME [--ATTRIBUTE VALUE]...");
  std::unique_ptr<AdminStore> session = administration().session();
  AdminStore& s = *session;
  std::string error;
  if (!s.open(inv.queueManager, error)) return reportFailure(error);
  // The options go on as name and value pairs. run has checked the names only; whether a value is
  // good, and fits this type of queue, is for defineQueue to decide.
  if (!s.defineQueue(inv.words[1], type, inv.options, error)) {
    // Separates a setting the user got wrong, reported as a usage error (exit code 2), from a
    // definition that failed for another reason (exit code 1). runAlter makes the same
    // distinction.
    return s.refusedSetting() ? usageError(inv.command, error) : reportFailure(error);
  }
  std::printf("%s queue %s defined on %s\n", type.c_str(), inv.words[1].c_str(), s.name().c_str());
  return kDone;
}

int runAlter(Invocation& inv) {
  const char* usage = "alter queue NAME --ATTRIBUTE VALUE... | alter qmgr --ATTRIBUTE VALUE...";
  // Both the count and the first word must fit. "alter queue" without a name is neither form, and
  // neither is "alter qmgr QM1": there the queue manager is named with -m.
  bool queue = inv.words.size() == 2 && inv.words[0] == "queue";
  bool qmgr = inv.words.size() == 1 && inv.words[0] == "qmgr";
  if (!queue && !qmgr) return usageError(inv.command, std::string("usage: vxqm ") + usage);
  // Without this test the command would open the store, change nothing and still report the object
  // as altered.
  if (inv.options.empty()) return usageError(inv.command, "alter needs at least one --ATTRIBUTE VALUE");
  std::unique_ptr<AdminStore> session = administration().session();
  AdminStore& s = *session;
  std::string error;
  if (!s.open(inv.queueManager, error)) return reportFailure(error);
  // Both calls return true on success, so each arm is negated and the body handles the failure of
  // either.
  if (queue ? !s.alterQueue(inv.words[1], inv.options, error) : !s.alterQueueManager(inv.options, error)) {
    return s.refusedSetting() ? usageError(inv.command, error) : reportFailure(error);
  }
  if (queue) {
    std::printf("queue %s altered\n", inv.words[1].c_str());
  } else {
    std::printf("queue manager %s altered\n", s.name().c_str());
  }
  return kDone;
}

// The store must be open already; runShow opens it before it calls this or showIncidents.
int showConnections(Invocation& inv, AdminStore& s) {
  std::vector<ConnectionSummary> all;
  std::string error;
  // The JSON and the text output below are made from the same list, taken once, so they cannot
  // differ in what they count.
  if (!s.listConnections(all, error)) return reportFailure(error);
  if (inv.json) {
    JsonWriter json;
    json.beginObject();
    json.field("queue-manager", s.name());
    json.key("connections").beginArray();
    for (const auto& c : all) {
      json.beginObject();
      json.field("id", c.id);
      json.field("process", c.pid);
      json.field("started", c.started);
      json.field("state", c.alive ? "alive" : "dead");
      json.field("got", c.got);
      json.field("put", c.put);
      json.field("opens", c.opens);
      json.endObject();
    }
    json.endArray();
    json.endObject();
    printJson(json);
    return kDone;
  }
  // Comes after the JSON branch on purpose: with --json an empty list has to stay a document with
  // an empty array.
  if (all.empty()) {
    std::printf("no connections to %s\n", s.name().c_str());
    return kDone;
  }
  std::printf("%8s %9s  %-19s  %-5s %8s %8s %6s\n", "ID", "PROCESS", "STARTED", "STATE", "GOT", "PUT", "OPENS");
  for (const auto& c : all) {
    // The casts match the %lld conversions, since the 64-bit integer types are not long long on
    // every platform. The column widths repeat those of the heading above and have to change
    // together with them.
    std::printf("%8lld %9lld  %-19s  %-5s %8lld %8lld %6lld\n", static_cast<long long>(c.id),
                static_cast<long long>(c.pid), c.started.c_str(), c.alive ? "alive" : "dead",
                static_cast<long long>(c.got), static_cast<long long>(c.put), static_cast<long long>(c.opens));
  }
  std::printf("(GOT and PUT: messages of the connection's unit of work, held from others until it ends)\n");
  return kDone;
}

// Each record's fields as the file has them, with the keys of incident_report.h.
int showIncidents(Invocation& inv, AdminStore& s) {
  std::vector<Incident> all;
  std::string error;
  if (!s.listIncidents(all, error)) return reportFailure(error);
  // Built from the name the opened store reports and not from inv.queueManager, which is empty
  // when the default queue manager is used.
  const std::string file = incidentsPath(s.name());
  if (inv.json) {
    JsonWriter json;
    json.beginObject();
    json.field("queue-manager", s.name());
    json.field("incident-file", file);
    json.key("incidents").beginArray();
    for (const auto& incident : all) {
      json.beginObject();
      for (const auto& [key, value] : incident) {
        std::int64_t n = 0;
        // Only these three keys may become JSON numbers, and only when the value parses as a whole
        // number from 0 up. All other values stay strings even if they look like numbers, so
        // digits such as "0012" in another field keep their zeros.
        bool number = (key == "process" || key == "thread" || key == "row") && parseWhole(value, 0, INT64_MAX, n);
        if (number) {
          json.field(key, n);
        } else {
          json.field(key, value);
        }
      }
      json.endObject();
    }
    json.endArray();
    json.endObject();
    printJson(json);
    return kDone;
  }
  if (all.empty()) {
    std::printf("no incidents reported by %s (they would be in %s)\n", s.name().c_str(), file.c_str());
    return kDone;
  }
  std::printf("%zu incident(s) reported by %s, in %s\n", all.size(), s.name().c_str(), file.c_str());
  std::size_t number = 0;
  for (const auto& incident : all) {
    // Counts from 1 in the order listIncidents gave; the number is a position in this output and
    // not an identifier.
    std::printf("\nincident %zu\n", ++number);
    ShownAttributes fields;
    // The last member marks a value as a number, which matters to jsonAttributes only; the text
    // output prints the value as it is.
    for (const auto& [key, value] : incident) fields.push_back({key, value, false});
    printAttributes(fields);
  }
  return kDone;
}

int runShow(Invocation& inv) {
  if (!inv.ok()) return usageError(inv.command, inv.problem);
  const std::vector<std::string>& w = inv.words;
  // At most one of the five is true, as each asks for a count of words and a first word. "show
  // queue" without a name and "show queues X" match none and end in the usage text, before a store
  // is opened.
  bool manager = w.empty(), queue = w.size() == 2 && w[0] == "queue", queues = w.size() == 1 && w[0] == "queues",
       connections = w.size() == 1 && w[0] == "connections", incidents = w.size() == 1 && w[0] == "incidents";
  if (!manager && !queue && !queues && !connections && !incidents) {
    return usageError(inv.command,
                      "usage: vxqm show | show queue NAME | show queues | show connections | show incidents");
  }
  std::unique_ptr<AdminStore> session = administration().session();
  AdminStore& s = *session;
  std::string error;
  // Opened once for all the forms, so the helpers called below can rely on an open store.
  if (!s.open(inv.queueManager, error)) return reportFailure(error);
  if (connections) return showConnections(inv, s);
  if (incidents) return showIncidents(inv, s);
  JsonWriter json;
  if (queues) {
    std::vector<QueueSummary> list;
    if (!s.listQueues(list, error)) return reportFailure(error);
    if (inv.json) {
      json.beginObject();
      json.field("queue-manager", s.name());
      json.key("queues").beginArray();
      for (const auto& q : list) {
        json.beginObject();
        json.field("name", q.name);
        json.field("type", q.type);
        // A negative depth stands for a queue that has none to show; the text output below prints
        // "-" for it. A depth of 0 is a real value and is shown.
        json.optionalField("depth", q.depth >= 0, q.depth);
        json.endObject();
      }
      json.endArray();
      json.endObject();
      printJson(json);
      return kDone;
    }
    std::printf("%-48s  %-5s  %s\n", "NAME", "TYPE", "DEPTH");
    for (const auto& q : list) {
      std::printf("%-48s  %-5s  %s\n", q.name.c_str(), q.type.c_str(),
                  q.depth < 0 ? "-" : std::to_string(q.depth).c_str());
    }
    return kDone;
  }
  ShownAttributes out;
  // w[1] is read only when `manager` is false. The other forms have returned by now, so what
  // remains is the queue form with its two words.
  if (manager ? !s.showQueueManager(out, error) : !s.showQueue(w[1], out, error)) return reportFailure(error);
  if (inv.json) {
    json.beginObject();
    jsonAttributes(json, out);
    json.endObject();
    printJson(json);
    return kDone;
  }
  std::printf("%s %s\n", manager ? "queue manager" : "queue", manager ? s.name().c_str() : w[1].c_str());
  printAttributes(out);
  return kDone;
}

const char* stateWord(const MessageSummary& m) {
  switch (m.state) {
    // For a visible message damage outranks expiry: one that is both is shown as damaged. The
    // words also go into the JSON output, so changing one changes what programs reading it see.
    case kVisible: return m.damaged ? "damaged" : m.expired ? "expired" : "ready";
    case kPutInUnit: return "put-uncommitted";
    case kGotInUnit: return "got-uncommitted";
    case kDamaged: return "set-aside";  // its descriptor could not be read
    // Covers a state value that none of the cases names, so a row always gets some word.
    default: return "unknown";
  }
}

// The first bytes of the data on one line: printable ASCII, others as '.'.
std::string dataPreview(const std::string& data, std::size_t width) {
  std::string shown;
  // Works byte by byte, so a character of two bytes in UTF-8 shows as two dots. Bytes above 0x7F
  // fail one of the two comparisons whether char is signed or not, and so become dots on every
  // platform.
  for (char c : data.substr(0, width)) shown += (c >= 0x20 && c < 0x7F) ? c : '.';
  // The mark comes on top of the width: with a width of 40, data of 41 bytes gives 40 characters
  // and three dots, while data of exactly 40 bytes is shown without them.
  if (data.size() > width) shown += "...";
  return shown;
}

int runBrowse(Invocation& inv) {
  // The same default is stated in the help text of --limit in the command table; the two have to
  // be changed together.
  std::int64_t limit = 100;
  // The lower bound of 1 also keeps the conversion to size_t below from ever meeting a negative
  // number.
  inv.whole("limit", 1, 1000000, limit);
  bool full = inv.flag("full");
  if (int bad = onlyWords(inv, 1, "browse QUEUE [--limit N] [--full] [--json]"); bad >= 0) return bad;
  std::unique_ptr<AdminStore> session = administration().session();
  AdminStore& s = *session;
  std::vector<MessageSummary> messages;
  std::int64_t total = 0;
  std::string error;
  // `messages` receives no more than the limit, while `total` counts the messages of the queue;
  // the difference between the two is what the note under the heading tells.
  if (!s.open(inv.queueManager, error) ||
      !s.browse(inv.words[0], messages, static_cast<std::size_t>(limit), total, error)) {
    return reportFailure(error);
  }
  // This branch returns before `full` is looked at, so --full makes no difference to the JSON
  // output.
  if (inv.json) {
    JsonWriter json;
    json.beginObject();
    json.field("queue-manager", s.name());
    json.field("queue", inv.words[0]);
    json.field("messages-total", total);
    json.key("messages").beginArray();
    std::int64_t position = 0;
    for (const auto& m : messages) {
      json.beginObject();
      json.field("position", ++position);
      json.field("state", stateWord(m));
      writeMessageJson(json, m.md, m.data);
      json.endObject();
    }
    json.endArray();
    json.endObject();
    printJson(json);
    return kDone;
  }
  std::printf("queue %s on %s: %lld message(s)", inv.words[0].c_str(), s.name().c_str(),
              static_cast<long long>(total));
  // Compared as signed numbers because `total` is signed. With 250 messages and the default limit
  // the heading reads "250 message(s), the first 100 shown".
  if (static_cast<std::int64_t>(messages.size()) < total) {
    std::printf(", the first %zu shown (--limit N shows more)", messages.size());
  }
  std::printf("\n");
  if (messages.empty()) return kDone;
  std::int64_t position = 0;
  if (full) {
    for (const auto& m : messages) {
      std::printf("\nmessage %lld (%s)\n", static_cast<long long>(++position), stateWord(m));
      ShownAttributes fields = descriptorFields(m.md);
      // The length is added here because it is taken from the data and not from the descriptor
      // fields; it joins the list before printing so that it lines up with them.
      fields.push_back({"length", std::to_string(m.data.size()), true});
      printAttributes(fields);
      std::printf("  data\n%s", dataForTerminal(m.data, "    ").c_str());
    }
    return kDone;
  }
  // The widths here and in the row format below must stay equal. The identifier columns are 48
  // wide, as each of the 24 bytes takes two hex digits.
  std::printf("%5s  %-15s  %-23s  %-14s  %3s  %8s  %-48s  %-48s  %-8s  %s\n", "POS", "STATE", "PUT (UTC)",
              "PERSISTENCE", "PRI", "LENGTH", "MESSAGE ID", "CORRELATION ID", "FORMAT", "DATA");
  for (const auto& m : messages) {
    std::string format = fieldValue(m.md.Format, VX_FORMAT_LENGTH);
    std::string correlation = hex(m.md.CorrelationId, VX_CORREL_ID_LENGTH);
    // All zeros is how a missing correlation identifier looks in a descriptor, so 48 zeros are
    // shown as a dash. One digit other than 0 is enough to have the whole identifier printed.
    if (correlation.find_first_not_of('0') == std::string::npos) correlation = "-";
    std::printf("%5lld  %-15s  %-23s  %-14s  %3d  %8zu  %-48s  %-48s  %-8s  %s\n", static_cast<long long>(++position),
                stateWord(m), isoPutTime(m.md.PutDate, m.md.PutTime).c_str(),
                m.persistent ? "persistent" : "not-persistent", static_cast<int>(m.md.Priority), m.data.size(),
                hex(m.md.MessageId, VX_MSG_ID_LENGTH).c_str(), correlation.c_str(),
                format.empty() ? "none" : format.c_str(), dataPreview(m.data, 40).c_str());
  }
  return kDone;
}

int runPurge(Invocation& inv) {
  if (int bad = onlyWords(inv, 1, "purge QUEUE"); bad >= 0) return bad;
  std::unique_ptr<AdminStore> session = administration().session();
  AdminStore& s = *session;
  // Filled by purge with the number of messages it took away; an empty queue is no failure and
  // reports 0.
  std::int64_t removed = 0;
  std::string error;
  if (!s.open(inv.queueManager, error) || !s.purge(inv.words[0], removed, error)) return reportFailure(error);
  std::printf("%lld message(s) removed from %s\n", static_cast<long long>(removed), inv.words[0].c_str());
  return kDone;
}

int runBackout(Invocation& inv) {
  bool force = inv.flag("force");
  if (int bad = onlyWords(inv, 1, "backout CONNECTION [--force]"); bad >= 0) return bad;
  std::int64_t id = 0;
  // Connection numbers start at 1, so "0", a negative number or a word is answered with a usage
  // error before the store is opened.
  if (!parseWhole(inv.words[0], 1, INT64_MAX, id)) {
    return usageError(inv.command, "CONNECTION is a connection number (vxqm show connections), not '" +
                                       inv.words[0] + "'");
  }
  std::unique_ptr<AdminStore> session = administration().session();
  AdminStore& s = *session;
  // Filled by endConnection with the connection as it was, so that its process and the counts of
  // its unit can still be reported after it is gone.
  ConnectionSummary ended;
  std::string error;
  // `force` is only handed on: whether the process is alive, and whether the connection may be
  // ended without --force, is decided in the store and not here.
  if (!s.open(inv.queueManager, error) || !s.endConnection(id, force, ended, error)) return reportFailure(error);
  std::printf("connection %lld (process %lld, %s) ended: %lld got and %lld put message(s) backed out\n",
              static_cast<long long>(id), static_cast<long long>(ended.pid), ended.alive ? "alive" : "dead",
              static_cast<long long>(ended.got), static_cast<long long>(ended.put));
  return kDone;
}

int runBackup(Invocation& inv) {
  if (int bad = onlyWords(inv, 2, "backup QM FILE"); bad >= 0) return bad;
  std::int64_t messages = 0;
  std::string error;
  // Goes to the administration directly, without a session, because the queue manager is the first
  // word and not given by -m.
  if (!administration().backup(inv.words[0], inv.words[1], messages, error)) return reportFailure(error);
  std::printf("queue manager %s backed up to %s: %lld message(s)\n", inv.words[0].c_str(), inv.words[1].c_str(),
              static_cast<long long>(messages));
  return kDone;
}

int runRestore(Invocation& inv) {
  if (int bad = onlyWords(inv, 2, "restore FILE QM"); bad >= 0) return bad;
  std::int64_t messages = 0, dropped = 0;
  std::string error;
  // The order of the words is the reverse of backup's: the file comes first here and the new queue
  // manager second.
  if (!administration().restore(inv.words[0], inv.words[1], messages, dropped, error)) return reportFailure(error);
  std::printf("queue manager %s restored from %s: %lld message(s)", inv.words[1].c_str(), inv.words[0].c_str(),
              static_cast<long long>(messages));
  // Messages left out are mentioned only when there were some, so an ordinary restore prints just
  // the count of those kept.
  if (dropped > 0) std::printf(", %lld non-persistent left out as at a restart", static_cast<long long>(dropped));
  std::printf("\n");
  return kDone;
}

// ---------------------------------------------------------------- parsing

std::string jsonCommands() {
  // Built from the traits for the message that refuses --json elsewhere, so a command that starts
  // to offer it is named without further work. Today it gives "list, show, get, browse".
  std::string names;
  for (const auto& c : commands()) {
    if (c.traits & kOffersJson) names += std::string(names.empty() ? "" : ", ") + c.name;
  }
  return names;
}

// Works in three steps. The loop sorts the arguments into options and words without knowing the
// command, since options may come first. Then the command is looked up, with --version and --help
// answered on the way. Last the options are checked against the command's row and its handler is
// called. Returns the exit code.
int run(int argc, char** argv) {
  Invocation inv;
  std::vector<std::string> positional;
  bool help = false, version = false, qmGiven = false;
  std::string usageProblem;
  // Keeps the first problem only and lets the parsing go on, so that a --help or --version further
  // along is still seen and answered in place of the error.
  auto problem = [&](const std::string& text) {
    if (usageProblem.empty()) usageProblem = text;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      // Everything after "--" is a word of the command even when it starts with a dash, which is
      // the way to pass such a name or file.
      for (++i; i < argc; ++i) positional.push_back(argv[i]);
      break;
    }
    if (a == "-m" || a == "--qmgr") {
      if (i + 1 >= argc) {
        problem(a + " needs a queue manager name");
        break;
      }
      // The next argument is taken whatever it looks like, and a later -m replaces an earlier one;
      // the check for options given twice does not cover it.
      inv.queueManager = argv[++i];
      qmGiven = true;
    } else if (a.rfind("--qmgr=", 0) == 0) {
      inv.queueManager = a.substr(7);
      qmGiven = true;
    } else if (a == "--pg" || a.rfind("--pg=", 0) == 0) {
      // The queue managers of a PostgreSQL server: the setting goes where
      // the store and the thirteen calls read it.
      std::string conninfo;
      // The environment variable is set while the arguments are still being read, which is early
      // enough because no store is made before the handler runs. An empty connection string is
      // stored as a single blank, so the variable is not left empty.
      if (a == "--pg") {
        if (i + 1 >= argc) {
          problem("--pg needs a libpq connection string (\"host=db1 dbname=queues\")");
          break;
        }
        conninfo = argv[++i];
      } else {
        conninfo = a.substr(5);
      }
#ifdef _WIN32
      // Recorded like any other usage problem: the command does not run, instead of working on the
      // local queue managers in silence.
      problem("--pg: this vxqm is built without PostgreSQL");
#else
      (void)vx::os::setEnv("VXQM_PG", conninfo.empty() ? " " : conninfo.c_str());
#endif
    } else if (a == "-h" || a == "--help") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2), value;
      // Only the first equals sign separates, so the value may hold more of them:
      // "--description=a=b" gives the name description and the value "a=b".
      std::size_t eq = name.find('=');
      if (eq != std::string::npos) {
        // The value must be cut out before the name is shortened, as both come from the same
        // string.
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else if (takesValue(name)) {
        if (i + 1 >= argc) {
          problem("--" + name + " needs a value");
          continue;
        }
        // Taken as it stands, even with a leading dash, so "--output -" passes the dash on as the
        // value.
        value = argv[++i];
      }
      if (name == "json") {
        // A bare --json and --json=yes turn it on, --json=no turns it off. It skips the test for
        // options given twice, so the last one given counts.
        inv.json = value.empty() || value == "yes";
        if (!value.empty() && value != "yes" && value != "no") problem("--json takes yes or no, not '" + value + "'");
        inv.options.emplace_back("json", "");  // checked against the command below
        continue;
      }
      // Compares with all options collected so far. The pair is appended below even so, which does
      // no harm because the recorded problem stops run before the handler.
      for (const auto& [n, v] : inv.options) {
        if (n == name) problem("--" + name + " is given twice");
      }
      // A flag is stored with an empty value, which keeps a bare --default apart from --default=no
      // for the handler that reads it.
      inv.options.emplace_back(name, value);
    } else if (a.size() > 1 && a[0] == '-') {
      // Reached by short options other than -m and -h. A lone "-" is shorter than the test asks
      // and becomes a word.
      problem("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  // Answered before anything else, so --version works without a command and next to arguments that
  // would be errors.
  if (version) {
    std::printf("vxqm %s\n", VX_VERSION);
    return kDone;
  }
  if (positional.empty()) {
    if (help) {
      printHelp(stdout);
      return kDone;
    }
    // A concrete problem is more use than the whole help, so it is reported first; only a call
    // with neither command nor problem gets the help on standard error.
    if (!usageProblem.empty()) return usageError("", usageProblem);
    printHelp(stderr);
    return kUsage;
  }
  // "help" is not a row of the table. Dropping the word turns "vxqm help get" into "vxqm get
  // --help", and both then take the same path.
  if (positional[0] == "help") {
    if (positional.size() == 1) {
      printHelp(stdout);
      return kDone;
    }
    positional.erase(positional.begin());
    help = true;
  }
  const Command* command = findCommand(positional[0]);
  if (command == nullptr) {
    std::string names;
    for (const auto& c : commands()) names += std::string(names.empty() ? "" : ", ") + c.name;
    return usageError("", "unknown command '" + positional[0] + "' (the commands: " + names + ")");
  }
  // Set as soon as the command is known, since the usage errors from here on name it; those above
  // pass an empty text instead.
  inv.command = command->name;
  // Comes before the recorded problem is reported, so "vxqm list -x --help" prints the help of
  // list and not a complaint about -x.
  if (help) {
    printCommandHelp(*command);
    return kDone;
  }
  if (!usageProblem.empty()) return usageError(inv.command, usageProblem);
  inv.words.assign(positional.begin() + 1, positional.end());
  // Tested by the flag and not by the name being empty, so that -m followed by an empty argument
  // is refused here as well.
  if (qmGiven && !(command->traits & kUsesQueueManager)) {
    return usageError(inv.command, std::string("-m does not apply to vxqm ") + command->name +
                                       " (it names its queue manager itself)");
  }
  for (auto it = inv.options.begin(); it != inv.options.end();) {
    if (it->first == "json") {
      if (!(command->traits & kOffersJson)) {
        return usageError(inv.command, std::string("--json is not offered by vxqm ") + command->name +
                                           " (it is by " + jsonCommands() + ")");
      }
      // The entry has served its purpose once the command is known to offer JSON; the handlers
      // read inv.json. erase returns the entry that follows, hence the continue past the increment
      // below.
      it = inv.options.erase(it);
      continue;
    }
    const OptionInfo* option = findOption(*command, it->first);
    // Checks the name alone. An attribute option passes for define and alter alike, whether or not
    // it fits the object named; the store judges that when it applies the setting.
    if (option == nullptr && !((command->traits & kTakesAttributes) && isAttributeOption(it->first))) {
      return usageError(inv.command, "unknown option --" + it->first + " for vxqm " + command->name);
    }
    ++it;
  }
  return command->run(inv);
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
