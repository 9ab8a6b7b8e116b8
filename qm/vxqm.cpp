// vxqm: creates, starts, stops and deletes local queue managers, and defines,
// alters, shows, browses and purges their queues.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qm/admin.h"
#include "qm/paths.h"

namespace {

using vx::qm::AdminSession;
using vx::qm::Settings;

struct Command {
  const char* name;
  const char* usage;
  const char* help;
};

constexpr Command kCommands[] = {
    {"create", "create NAME [--default] [--group GROUP]",
     "Creates a queue manager (running); --default makes it the default. Its files are private to you\n"
     "  (directory 0700, files 0600), or shared with GROUP (02770 and 0660)."},
    {"delete", "delete NAME | delete queue NAME [-m QM] [--purge]",
     "Deletes a queue manager with everything in it, or one queue (--purge when it holds messages)."},
    {"start", "start NAME", "Starts a stopped queue manager; non-persistent messages do not survive."},
    {"stop", "stop NAME", "Stops a queue manager: its connections break (2009), new connects fail (2059)."},
    {"list", "list", "Lists the queue managers with their state; * marks the default."},
    {"define", "define queue NAME [-m QM] [--type local|model|alias] [--target Q] [--OPTION VALUE]...",
     "Defines a queue. Options: --max-depth N --max-length N --description TEXT --default-priority N\n"
     "  --default-persistence persistent|not-persistent --inhibit-get yes|no --inhibit-put yes|no\n"
     "  --shareable yes|no --default-input shared|exclusive --delivery priority|fifo\n"
     "  --definition temporary|permanent (model queues) --trigger-control on|off --trigger-type N\n"
     "  --trigger-depth N --trigger-priority N --trigger-data TEXT --process NAME --initiation-queue NAME\n"
     "  --backout-threshold N --backout-queue NAME, and the other attributes 'show queue' lists."},
    {"alter", "alter queue NAME [-m QM] --OPTION VALUE... | alter qmgr [-m QM] --OPTION VALUE...",
     "Changes attributes of a queue or of the queue manager (--description, --max-length,\n"
     "  --max-uncommitted, --max-handles, --dead-letter-queue, ...)."},
    {"show", "show [-m QM] | show queue NAME [-m QM] | show queues [-m QM]",
     "Shows the queue manager's attributes, one queue's, or the list of queues."},
    {"browse", "browse QUEUE [-m QM] [--limit N]", "Lists the messages of a queue without removing them."},
    {"purge", "purge QUEUE [-m QM]", "Removes every committed message of a queue."},
};

int usageError(const std::string& text) {
  std::fprintf(stderr, "vxqm: %s (vxqm --help)\n", text.c_str());
  return 2;
}

int failure(const std::string& text) {
  std::fprintf(stderr, "vxqm: %s\n", text.c_str());
  return 1;
}

void printHelp(const Command* only) {
  if (only == nullptr) {
    std::printf("usage: vxqm COMMAND [ARGUMENTS]  (vxqm COMMAND --help for one command)\n\n");
    std::printf("Queue managers live under $VXQM_ROOT (now %s).\n\n", vx::qm::rootDirectory().c_str());
  }
  for (const auto& c : kCommands) {
    if (only != nullptr && only != &c) continue;
    std::printf("  vxqm %s\n      %s\n", c.usage, c.help);
  }
}

// Splits arguments into positional words, "-m QM" and "--option value"
// pairs; flags without values are named in `flags`.
bool parse(const std::vector<std::string>& args, const std::vector<std::string>& flags,
           std::vector<std::string>& words, std::string& qm, Settings& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-m" || a == "--qmgr") {
      if (i + 1 >= args.size()) {
        error = a + " needs a queue manager name";
        return false;
      }
      qm = args[++i];
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      std::string name = a.substr(2), value;
      std::size_t eq = name.find('=');
      bool isFlag = false;
      for (const auto& f : flags) isFlag = isFlag || f == name;
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      } else if (!isFlag) {
        if (i + 1 >= args.size()) {
          error = "--" + name + " needs a value";
          return false;
        }
        value = args[++i];
      }
      options.emplace_back(name, value);
    } else {
      words.push_back(a);
    }
  }
  return true;
}

bool take(Settings& options, const std::string& name, std::string* value = nullptr) {
  for (auto it = options.begin(); it != options.end(); ++it) {
    if (it->first == name) {
      if (value) *value = it->second;
      options.erase(it);
      return true;
    }
  }
  return false;
}

void printSettings(const Settings& s) {
  std::size_t width = 0;
  for (const auto& [k, v] : s) width = std::max(width, k.size());
  for (const auto& [k, v] : s) std::printf("  %-*s  %s\n", static_cast<int>(width), k.c_str(), v.c_str());
}

int run(const std::string& command, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::string qm, error;
  Settings options;
  if (!parse(args, {"default", "purge", "help"}, words, qm, options, error)) return usageError(error);
  auto needWords = [&](std::size_t n) { return words.size() == n; };

  if (command == "create") {
    bool makeDefault = take(options, "default");
    std::string group;
    take(options, "group", &group);
    if (!needWords(1) || !options.empty()) return usageError("usage: vxqm create NAME [--default] [--group GROUP]");
    if (!vx::qm::createQueueManager(words[0], makeDefault, error, group)) return failure(error);
    std::printf("queue manager %s created%s\n", words[0].c_str(), makeDefault ? " (default)" : "");
    return 0;
  }
  if (command == "delete") {
    if (words.size() == 2 && words[0] == "queue") {
      bool purge = take(options, "purge");
      if (!options.empty()) return usageError("unknown option --" + options[0].first);
      AdminSession s;
      if (!s.open(qm, error) || !s.deleteQueue(words[1], purge, error)) return failure(error);
      std::printf("queue %s deleted\n", words[1].c_str());
      return 0;
    }
    if (!needWords(1) || !options.empty()) return usageError("usage: vxqm delete NAME");
    if (!vx::qm::deleteQueueManager(words[0], error)) return failure(error);
    std::printf("queue manager %s deleted\n", words[0].c_str());
    return 0;
  }
  if (command == "start" || command == "stop") {
    if (!needWords(1) || !options.empty()) return usageError("usage: vxqm " + command + " NAME");
    bool ok = command == "start" ? vx::qm::startQueueManager(words[0], error)
                                 : vx::qm::stopQueueManager(words[0], error);
    if (!ok) return failure(error);
    std::printf("queue manager %s %s\n", words[0].c_str(), command == "start" ? "started" : "stopped");
    return 0;
  }
  if (command == "list") {
    if (!words.empty() || !options.empty()) return usageError("usage: vxqm list");
    for (const auto& st : vx::qm::listQueueManagers()) {
      std::printf("%c %-48s %s\n", st.isDefault ? '*' : ' ', st.name.c_str(),
                  !st.problem.empty() ? ("unusable: " + st.problem).c_str() : st.running ? "running" : "stopped");
    }
    return 0;
  }
  if (command == "define") {
    if (words.size() != 2 || words[0] != "queue") return usageError("usage: vxqm define queue NAME [options]");
    std::string type = "local";
    take(options, "type", &type);
    AdminSession s;
    if (!s.open(qm, error) || !s.defineQueue(words[1], type, options, error)) return failure(error);
    std::printf("%s queue %s defined on %s\n", type.c_str(), words[1].c_str(), s.name().c_str());
    return 0;
  }
  if (command == "alter") {
    AdminSession s;
    if (words.size() == 2 && words[0] == "queue") {
      if (options.empty()) return usageError("alter queue needs at least one --OPTION VALUE");
      if (!s.open(qm, error) || !s.alterQueue(words[1], options, error)) return failure(error);
      std::printf("queue %s altered\n", words[1].c_str());
      return 0;
    }
    if (words.size() == 1 && words[0] == "qmgr") {
      if (options.empty()) return usageError("alter qmgr needs at least one --OPTION VALUE");
      if (!s.open(qm, error) || !s.alterQueueManager(options, error)) return failure(error);
      std::printf("queue manager %s altered\n", s.name().c_str());
      return 0;
    }
    return usageError("usage: vxqm alter queue NAME --OPTION VALUE... | alter qmgr --OPTION VALUE...");
  }
  if (command == "show") {
    if (!options.empty()) return usageError("unknown option --" + options[0].first);
    AdminSession s;
    if (!s.open(qm, error)) return failure(error);
    Settings out;
    if (words.empty()) {
      if (!s.showQueueManager(out, error)) return failure(error);
      std::printf("queue manager %s\n", s.name().c_str());
      printSettings(out);
      return 0;
    }
    if (words.size() == 2 && words[0] == "queue") {
      if (!s.showQueue(words[1], out, error)) return failure(error);
      printSettings(out);
      return 0;
    }
    if (words.size() == 1 && words[0] == "queues") {
      std::vector<std::pair<std::string, std::string>> list;
      if (!s.listQueues(list, error)) return failure(error);
      for (const auto& [n, what] : list) std::printf("  %-48s %s\n", n.c_str(), what.c_str());
      return 0;
    }
    return usageError("usage: vxqm show | show queue NAME | show queues");
  }
  if (command == "browse") {
    std::string limitText = "100";
    take(options, "limit", &limitText);
    if (!needWords(1) || !options.empty()) return usageError("usage: vxqm browse QUEUE [--limit N]");
    char* end = nullptr;
    long limit = std::strtol(limitText.c_str(), &end, 10);
    if (*end != '\0' || limit <= 0) return usageError("--limit needs a positive number");
    AdminSession s;
    std::vector<vx::qm::MessageSummary> messages;
    if (!s.open(qm, error) || !s.browse(words[0], messages, static_cast<std::size_t>(limit), error)) {
      return failure(error);
    }
    for (const auto& m : messages) {
      std::string shown;
      for (char c : m.data.substr(0, 60)) shown += (c >= 0x20 && c < 0x7F) ? c : '.';
      std::printf("%8lld prio %d %s%s backouts %lld %s %s %s len %zu: %s\n", static_cast<long long>(m.seq),
                  m.priority, m.persistent ? "persistent" : "not-persistent",
                  m.state == 1   ? " (put, uncommitted)"
                  : m.state == 2 ? " (got, uncommitted)"
                  : m.state == 4 ? " (damaged descriptor, set aside)"
                                 : "",
                  static_cast<long long>(m.backoutCount), m.putDate.c_str(), m.putTime.c_str(),
                  m.messageId.c_str(), m.data.size(), shown.c_str());
    }
    std::printf("%zu message(s)\n", messages.size());
    return 0;
  }
  if (command == "purge") {
    if (!needWords(1) || !options.empty()) return usageError("usage: vxqm purge QUEUE");
    AdminSession s;
    std::int64_t removed = 0;
    if (!s.open(qm, error) || !s.purge(words[0], removed, error)) return failure(error);
    std::printf("%lld message(s) removed from %s\n", static_cast<long long>(removed), words[0].c_str());
    return 0;
  }
  return usageError("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    printHelp(nullptr);
    return argc < 2 ? 2 : 0;
  }
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      for (const auto& c : kCommands) {
        if (command == c.name) {
          printHelp(&c);
          return 0;
        }
      }
      return usageError("unknown command '" + command + "'");
    }
  }
  return run(command, args);
}
