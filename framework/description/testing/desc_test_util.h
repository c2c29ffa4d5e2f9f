// Shared helpers of the description tests: a machine with a folder for
// description files, a readable dump of a tree, and hand-built node lists for
// shapes the text cannot produce.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DxdTree.h"
#include "KzFile.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace desctest {

class DescriptionTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    folder_ = qvplat::TempDir() + u"\\desc\\";
    CreateDirectoryW(folder_.substr(0, folder_.size() - 1).c_str(), nullptr);
  }

  // Writes a file below the test folder and returns its Windows path.
  std::u16string Write(const std::u16string& name, const std::string& bytes) {
    std::u16string path = folder_ + name;
    size_t slash = name.rfind(u'\\');
    if (slash != std::u16string::npos) CreateDirectoryW((folder_ + name.substr(0, slash)).c_str(), nullptr);
    Kzpf::CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), Kzpf::CKzFile::kWrite));
    EXPECT_EQ(file.Write(bytes.data(), static_cast<DWORD>(bytes.size())), bytes.size());
    return path;
  }

  const std::u16string& folder() const { return folder_; }

 private:
  std::u16string folder_;
};

// "key value" per entry, "{...}" for a block, "|" between siblings;
// placeholders are left out.
inline std::string Dump(const Kzpf::CParseNode* list) {
  std::string out;
  for (const Kzpf::CParseNode* node = list; node != nullptr; node = node->GetNext()) {
    if (node->IsPlaceholder()) continue;
    if (!out.empty()) out += "|";
    out += node->GetKey() + " " + node->GetValue();
    if (node->GetFirstChild() != nullptr) out += "{" + Dump(node->GetFirstChild()) + "}";
  }
  return out;
}

inline std::string Dump(const Kzpf::CDxdTree& tree) {
  Kzpf::CParseNode* root = nullptr;
  tree.GetRoot(&root);
  return Dump(root);
}

// A list built by hand, headed by a placeholder as the tree builds it.
class NodeList {
 public:
  NodeList() : head_(new Kzpf::CParseNode), last_(head_.get()) {}
  Kzpf::CParseNode* Add(const std::string& key, const std::string& value) {
    auto* node = new Kzpf::CParseNode;
    node->key = key;
    node->value = value;
    node->previous = last_;
    last_->next = node;
    last_ = node;
    return node;
  }
  // Hands the list to `owner` as its child list.
  void AttachTo(Kzpf::CParseNode* owner) {
    Kzpf::CParseNode* head = head_.release();
    head->parent = owner;
    owner->firstChild = head;
  }
  const Kzpf::CParseNode* head() const { return head_.get(); }

 private:
  std::unique_ptr<Kzpf::CParseNode> head_;
  Kzpf::CParseNode* last_;
};

}  // namespace desctest
