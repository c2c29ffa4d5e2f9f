// One PJL exchange with a printer on USB: the command, the job built from it
// (between two Universal Exit Language sequences), the reply as received and
// its body, read line by line.
#pragma once

#include <cstddef>
#include <string>

namespace qvdisc {

inline constexpr char kUel[] = "\x1b%-12345X";
// A reply longer than this is no PJL answer: reading stops there.
inline constexpr size_t kMaxPjlReply = 64 * 1024;

class PjlEchoJob {
 public:
  void SetCommand(const std::string& command) { command_ = command; }
  const std::string& command() const { return command_; }
  const std::string& BuildJob();
  const std::string& job() const { return job_; }

  // Keeps at most kMaxPjlReply bytes.
  void SetReply(const std::string& reply);
  const std::string& reply() const { return reply_; }
  // The printer answered this command: its reply begins with the command
  // text (an "@PJL ECHO" is answered by its own echo too).
  bool IsEchoed() const;
  // The reply without its first line and without the form feed that ends it.
  const std::string& CutBody();
  const std::string& body() const { return body_; }

  bool FirstLine(std::string* line);
  bool NextLine(std::string* line);

 private:
  std::string command_, job_, reply_, body_;
  size_t position_ = 0;
};

}  // namespace qvdisc
