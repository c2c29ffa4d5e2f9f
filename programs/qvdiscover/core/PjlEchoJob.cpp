/*
 * Builds a PJL job, checks that a reply echoes its command and splits the reply's body into lines.
 * SetReply must precede the reading calls, and FirstLine restarts the walk.
 */
#include "PjlEchoJob.h"

namespace qvdisc {

const std::string& PjlEchoJob::BuildJob() {
  job_ = kUel + command_;
  if (job_.empty() || job_.back() != '\n') job_ += '\n';
  job_ += kUel;
  return job_;
}

void PjlEchoJob::SetReply(const std::string& reply) { reply_ = reply.substr(0, kMaxPjlReply); }

// An empty command is excluded because it would match the start of any reply.
bool PjlEchoJob::IsEchoed() const { return !command_.empty() && reply_.compare(0, command_.size(), command_) == 0; }

const std::string& PjlEchoJob::CutBody() {
  body_ = reply_;
  const size_t lf = body_.find('\n');
  if (lf != std::string::npos) body_.erase(0, lf + 1);
  if (!body_.empty() && body_.back() == '\f') body_.pop_back();
  return body_;
}

bool PjlEchoJob::FirstLine(std::string* line) {
  position_ = 0;
  return NextLine(line);
}

bool PjlEchoJob::NextLine(std::string* line) {
  CutBody();
  const size_t lf = body_.find('\n', position_);
  // An empty line stops the walk, as does text without a closing newline.
  if (lf == std::string::npos || lf <= position_) return false;
  *line = body_.substr(position_, lf - position_);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  position_ = lf + 1;
  return true;
}

}  // namespace qvdisc
