// WinVerifyTrust over OpenSSL's CMS (win/wintrust.h): the signed part of
// the file streams through the verification from a BIO that reads a range
// of the file, so a large package is never held in memory.
#include "win/wintrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvplat/machine.h"

namespace {

// Accepts a file only if it carries an appended CMS signature whose signers are all pinned. Such a
// file is content, then the DER signature, then a 16-byte footer that starts with the signature's
// length and ends with the magic. WinVerifyTrust vets the request and resolves the path;
// VerifyFile works backwards from the footer, feeds the content to OpenSSL through a Range behind
// a custom BIO, and then compares the signers with the configured certificates.
constexpr char kMagic[8] = {'Q', 'V', 'S', 'I', 'G', 'N', '0', '1'};
constexpr size_t kFooter = 16;
// Bounds the buffer that VerifyFile allocates from a length the file itself states.
constexpr uint32_t kMostSignature = 1u << 20;

// The bytes [0, end) of an open file, read with pread.
struct Range {
  int fd;
  off_t at;
  off_t end;
};

// Returns 0 only at the range's end. A pread that fails or comes up empty before that gives -1, so
// a file cut short meanwhile is not taken for complete content.
int RangeRead(BIO* bio, char* out, int want) {
  auto* r = static_cast<Range*>(BIO_get_data(bio));
  if (want <= 0 || r->at >= r->end) return 0;
  const off_t n = std::min<off_t>(want, r->end - r->at);
  const ssize_t got = pread(r->fd, out, static_cast<size_t>(n), r->at);
  if (got <= 0) return -1;
  r->at += got;
  return static_cast<int>(got);
}

long RangeCtrl(BIO* bio, int cmd, long, void*) {
  auto* r = static_cast<Range*>(BIO_get_data(bio));
  switch (cmd) {
    case BIO_CTRL_RESET:
      r->at = 0;
      return 1;
    case BIO_CTRL_EOF:
      return r->at >= r->end;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

// Built once, on first use, and kept for the life of the process, since every BIO made from it
// refers to it.
BIO_METHOD* RangeMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qv file range");
    BIO_meth_set_read(m, RangeRead);
    BIO_meth_set_ctrl(m, RangeCtrl);
    BIO_meth_set_create(m, [](BIO* b) {
      // OpenSSL refuses to read from a BIO that is not marked initialised.
      BIO_set_init(b, 1);
      return 1;
    });
    return m;
  }();
  return method;
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// The trusted publishers' certificates of the machine setting.
std::vector<X509*> TrustedPublishers() {
  // The caller owns the certificates. With no setting or an unreadable file the list is empty, and
  // VerifyFile then finds every signer untrusted.
  std::vector<X509*> certs;
  const std::string file = qvplat::MachineSetting("trustedpublishers", "");
  if (file.empty()) return certs;
  BIO* in = BIO_new_file(file.c_str(), "r");
  if (!in) return certs;
  while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) certs.push_back(cert);
  // The loop ends by a failed read even at a plain end of file, which leaves an error in OpenSSL's
  // queue.
  ERR_clear_error();
  BIO_free(in);
  return certs;
}

LONG VerifyFile(const std::string& host) {
  Fd file{open(host.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st{};
  if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return CRYPT_E_FILE_ERROR;
  const off_t size = st.st_size;
  unsigned char footer[kFooter];
  if (size < static_cast<off_t>(kFooter) || pread(file.fd, footer, kFooter, size - kFooter) != kFooter ||
      std::memcmp(footer + 8, kMagic, 8) != 0)
    return TRUST_E_NOSIGNATURE;
  const uint32_t length = footer[0] | footer[1] << 8 | footer[2] << 16 | static_cast<uint32_t>(footer[3]) << 24;
  if (!length || length > kMostSignature || static_cast<off_t>(length) > size - static_cast<off_t>(kFooter))
    return TRUST_E_NOSIGNATURE;
  // For a file of 10000 bytes with a signature of 1500, the content is [0, 8484), the signature
  // [8484, 9984) and the footer the last 16.
  const off_t signedEnd = size - static_cast<off_t>(kFooter) - length;
  std::vector<unsigned char> der(length);
  if (pread(file.fd, der.data(), length, signedEnd) != static_cast<ssize_t>(length)) return CRYPT_E_FILE_ERROR;
  const unsigned char* p = der.data();
  std::unique_ptr<CMS_ContentInfo, void (*)(CMS_ContentInfo*)> cms(d2i_CMS_ContentInfo(nullptr, &p, length),
                                                                   CMS_ContentInfo_free);
  if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
    ERR_clear_error();
    return TRUST_E_NOSIGNATURE;
  }
  // The BIO only borrows this Range, so it must live until BIO_free.
  Range range{file.fd, 0, signedEnd};
  BIO* content = BIO_new(RangeMethod());
  BIO_set_data(content, &range);
  // The signature over the bytes; whose it is comes next, against the pins.
  const int ok = CMS_verify(cms.get(), nullptr, nullptr, content, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  BIO_free(content);
  ERR_clear_error();
  if (ok != 1) return TRUST_E_BAD_DIGEST;
  // Filled in only by a successful CMS_verify. The certificates belong to the CMS object, so just
  // the stack is freed below.
  STACK_OF(X509)* signers = CMS_get0_signers(cms.get());
  std::vector<X509*> trusted = TrustedPublishers();
  LONG result = signers && sk_X509_num(signers) > 0 ? 0 : TRUST_E_NOSIGNATURE;
  // One signer without a pin is enough to reject the file.
  for (int i = 0; signers && i < sk_X509_num(signers) && result == 0; ++i) {
    bool pinned = false;
    // The whole certificate must match; sharing an issuer with a pinned one does not count.
    for (X509* t : trusted) pinned = pinned || X509_cmp(sk_X509_value(signers, i), t) == 0;
    if (!pinned) result = CERT_E_UNTRUSTEDROOT;
  }
  sk_X509_free(signers);
  for (X509* t : trusted) X509_free(t);
  return result;
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" {

LONG WINAPI WinVerifyTrust(HWND, GUID* action, LPVOID data) {
  auto* d = static_cast<WINTRUST_DATA*>(data);
  if (!action || !SameGuid(*action, WINTRUST_ACTION_GENERIC_VERIFY_V2)) return TRUST_E_ACTION_UNKNOWN;
  // Structures that end just before pSignatureSettings are accepted too.
  if (!d || d->cbStruct < offsetof(WINTRUST_DATA, pSignatureSettings)) return TRUST_E_SUBJECT_FORM_UNKNOWN;
  // No state is kept between calls, so closing succeeds before the file fields are looked at.
  if (d->dwStateAction == WTD_STATEACTION_CLOSE) return 0;
  if (d->dwUnionChoice != WTD_CHOICE_FILE || !d->pFile || !d->pFile->pcwszFilePath) return TRUST_E_SUBJECT_FORM_UNKNOWN;
  bool ok = false;
  const std::string host = qvplat::ToHostPath(d->pFile->pcwszFilePath, &ok);
  if (!ok) return CRYPT_E_FILE_ERROR;
  return VerifyFile(host);
}

}  // extern "C"
