/*
 * Builds update packages and XML descriptions as strings in memory, mostly leaving the caller to
 * write them out. A package is made from the inside out: the program in it is signed, packed with
 * its settings, and the finished package is signed again, so bytes must not change after their
 * signature is made. A description needs the finished package, because DescribeModule takes size
 * and hash from it; the document functions then turn records into text, ValidateDescription checks
 * that text, and scrambling comes last since its result is no longer XML. Failures throw
 * std::runtime_error, while a refused document is answered with false.
 */
#include "qvpkg/Package.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "qvupd/Scramble.h"

namespace fs = std::filesystem;

namespace qvpkg {

namespace {

// Frees an OpenSSL or libxml2 object at the end of its scope, also when Fail throws. It must not
// be copied, since both copies would free the same pointer. Free has to return void, which is why
// BIOs use BIO_free_all and not BIO_free, which returns int.
template <class T, void (*Free)(T*)>
struct Owned {
  T* p = nullptr;
  ~Owned() {
    if (p) Free(p);
  }
};

// Does not return. OpenSSL's error queue belongs to the thread, so it is emptied first; otherwise
// a later call could find the errors of this one.
void Fail(const std::string& what) {
  ERR_clear_error();
  throw std::runtime_error("qvpkg: " + what);
}

// Works in one pass over the source characters, so the "&" of an entity it has just written is not
// escaped again: "a<b&c" becomes "a&lt;b&amp;c".
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// An empty value writes no element at all, which is how optional fields stay out of a document.
// Only the value is escaped; the name must already be a valid XML name.
void Element(std::string* out, const char* name, const std::string& value) {
  if (!value.empty()) *out += std::string("<") + name + ">" + Escape(value) + "</" + name + ">";
}

}  // namespace

// Binary mode keeps line ends and zero bytes as they are, which sizes, hashes and signatures
// depend on. An empty file gives an empty string, not an error.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("qvpkg: cannot read " + file.string());
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Makes missing parent folders first, and replaces a file that is already there.
void WriteFile(const fs::path& file, const std::string& bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("qvpkg: cannot write " + file.string());
}

Signer MakeSigner(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  Owned<EVP_PKEY, EVP_PKEY_free> key{EVP_RSA_gen(2048)};
  if (!key.p) Fail("no key");
  Owned<X509, X509_free> cert{X509_new()};
  // The version field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert.p, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.p), 1);
  // Valid from an hour ago, so a clock that is slightly behind still takes it, until 30 days from
  // now (2,592,000 seconds).
  X509_gmtime_adj(X509_getm_notBefore(cert.p), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.p), 3600L * 24 * 30);
  X509_set_pubkey(cert.p, key.p);
  X509_NAME* subject = X509_get_subject_name(cert.p);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                             -1, 0);
  // Issuer and subject are the same name, which makes the certificate self-signed. The signature
  // covers the fields set so far, so X509_sign has to come after the last of them.
  X509_set_issuer_name(cert.p, subject);
  if (!X509_sign(cert.p, key.p, EVP_sha256())) Fail("cannot sign the certificate");
  Signer signer{folder / (name + ".pem"), folder / (name + ".key")};
  Owned<BIO, BIO_free_all> certOut{BIO_new_file(signer.certificate.c_str(), "w")};
  Owned<BIO, BIO_free_all> keyOut{BIO_new_file(signer.key.c_str(), "w")};
  // The key is written without a cipher or a passphrase, so Sign can read it back without asking
  // for one. The files are closed when the two BIOs leave scope, hence complete once the caller
  // has the Signer.
  if (!certOut.p || !keyOut.p || !PEM_write_bio_X509(certOut.p, cert.p) ||
      !PEM_write_bio_PrivateKey(keyOut.p, key.p, nullptr, nullptr, 0, nullptr, nullptr))
    Fail("cannot write the publisher's files");
  return signer;
}

// The result is the bytes, the DER signature, its length as four little-endian bytes, four zero
// bytes and "QVSIGN01". A reader starts from the end: the last 16 bytes give the length, and the
// signature lies just before them. Signing a signed string again wraps it, with the inner
// signature counting as content.
std::string Sign(const std::string& bytes, const Signer& signer) {
  Owned<BIO, BIO_free_all> certIn{BIO_new_file(signer.certificate.c_str(), "r")};
  Owned<BIO, BIO_free_all> keyIn{BIO_new_file(signer.key.c_str(), "r")};
  if (!certIn.p || !keyIn.p) Fail("no publisher files");
  Owned<X509, X509_free> cert{PEM_read_bio_X509(certIn.p, nullptr, nullptr, nullptr)};
  Owned<EVP_PKEY, EVP_PKEY_free> key{PEM_read_bio_PrivateKey(keyIn.p, nullptr, nullptr, nullptr)};
  if (!cert.p || !key.p) Fail("unreadable publisher files");
  // The BIO reads straight from `bytes` without a copy, so the string must stay unchanged until
  // CMS_sign is done.
  Owned<BIO, BIO_free_all> content{BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()))};
  // CMS_DETACHED keeps the content out of the signature, as it already stands in front of it.
  // CMS_BINARY stops OpenSSL from translating line ends, which would make the digest differ from
  // that of the real bytes.
  Owned<CMS_ContentInfo, CMS_ContentInfo_free> cms{
      CMS_sign(cert.p, key.p, nullptr, content.p, CMS_BINARY | CMS_DETACHED)};
  if (!cms.p) Fail("cannot sign");
  // Starting from null makes i2d allocate the buffer, which is then ours to release with
  // OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_CMS_ContentInfo(cms.p, &der);
  if (length <= 0) Fail("cannot encode the signature");
  std::string signedBytes = bytes;
  signedBytes.append(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  std::string footer(8, '\0');
  // A length of 1500 (0x5DC) is written as DC 05 00 00.
  for (int i = 0; i < 4; ++i) footer[i] = static_cast<char>((static_cast<uint32_t>(length) >> (8 * i)) & 0xFF);
  return signedBytes + footer + "QVSIGN01";
}

std::string MarkerProgram(const std::string& builtProgram) { return "#qvprogram " + builtProgram + "\n"; }

std::string MakePackage(const std::vector<PackageFile>& files) {
  std::string out = MarkerProgram("qvpkgunpack") + "QVPKG1\n";
  for (const PackageFile& f : files) out += "F " + std::to_string(f.bytes.size()) + " " + f.path + "\n" + f.bytes;
  return out + "E\n";
}

// Overwrites 16 bytes in place, so the length and the rest of the module stay as they were,
// including version texts in its string tables. Stamp before signing, because the change would
// break a signature made earlier.
bool StampVersion(std::string* bytes, const uint16_t version[4]) {
  // The root of a version block: "VS_VERSION_INFO" in UTF-16, then its
  // fixed part, which starts with the signature 0xFEEF04BD.
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  // The size of the array less its two-byte terminator: 15 characters, 30 bytes.
  const std::string key(reinterpret_cast<const char*>(kKey), sizeof kKey - 2);
  const size_t at = bytes->find(key);
  if (at == std::string::npos) return false;
  const std::string signature("\xBD\x04\xEF\xFE", 4);
  const size_t fixed = bytes->find(signature, at + key.size());
  // Only a terminator and alignment padding lie between key and fixed part, so a signature more
  // than 16 bytes further on is a chance match elsewhere. The fixed part is 52 bytes long and must
  // lie wholly inside the file.
  if (fixed == std::string::npos || fixed > at + key.size() + 16 || fixed + 52 > bytes->size()) return false;
  const uint32_t ms = static_cast<uint32_t>(version[0]) << 16 | version[1];
  const uint32_t ls = static_cast<uint32_t>(version[2]) << 16 | version[3];
  // dwFileVersionMS, dwFileVersionLS, dwProductVersionMS, dwProductVersionLS
  const uint32_t values[4] = {ms, ls, ms, ls};
  // The four values start 8 bytes in, after the signature and the structure version, low byte
  // first: 0x003D00D4 is stored as D4 00 3D 00.
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) (*bytes)[fixed + 8 + 4 * i + b] = static_cast<char>((values[i] >> (8 * b)) & 0xFF);
  return true;
}

std::string DriverPackage(const DriverPackageOptions& options, const Signer& signer) {
  const std::string folder = options.languageFolder + "\\Updater\\";
  std::vector<PackageFile> files;
  // The installer is one marker line naming qvdrvsetup, signed on its own because it is run as a
  // separate program after unpacking.
  files.push_back({folder + options.installerName, Sign(MarkerProgram("qvdrvsetup"), signer)});
  // The settings file keeps this name whatever the installer is called, and lies in the same
  // folder.
  files.push_back({folder + "qvdrvsetup.ini", "[Setup]\r\nResultCode=" + std::to_string(options.resultCode) +
                                                  "\r\nReboot=" + std::to_string(options.reboot) +
                                                  "\r\nInstall=" + (options.install ? "1" : "0") + "\r\n"});
  return Sign(MakePackage(files), signer);
}

// The built tool is read into memory and stamped there, so the file on disk keeps its version.
std::string FirmwarePackage(const FirmwarePackageOptions& options, const Signer& signer, const fs::path& builtTool) {
  std::string tool = ReadFile(builtTool);
  if (!StampVersion(&tool, options.toolVersion)) Fail("the sending tool has no version resource");
  std::string ini;
  // The INI takes the tool's name in capitals with the ending exchanged: "FWTOOL.EXE" loses its
  // trailing E, X and E, the dot stops the loop, and "FWTOOL." becomes "FWTOOL.ini".
  for (char c : options.toolName) ini += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  while (!ini.empty() && (ini.back() == 'E' || ini.back() == 'X')) ini.pop_back();
  ini += "ini";
  std::vector<PackageFile> files;
  files.push_back({options.toolName, Sign(tool, signer)});
  // The tool's INI is a scrambled data file, as the updater reads it.
  files.push_back({ini, ScrambleDescription("[UPDATE]\r\nFile1=" +
                                            (options.file1.empty() ? options.firmwareName : options.file1) +
                                            "\r\n[TOOL]\r\nExitCode=" + std::to_string(options.toolExitCode) +
                                            "\r\n")});
  files.push_back({options.firmwareName, options.firmware});
  // Zero still writes the file, with time-outs of 0; only a negative number leaves it out. The
  // three connection kinds get the same minutes.
  if (options.timeoutMinutes >= 0)
    files.push_back({"quorvelfwupto.ini", "[Timeout]\r\nUSB=" + std::to_string(options.timeoutMinutes) +
                                              "\r\nNET=" + std::to_string(options.timeoutMinutes) +
                                              "\r\nLPT=" + std::to_string(options.timeoutMinutes) + "\r\n"});
  return Sign(MakePackage(files), signer);
}

// ---- Descriptions

namespace {

// Writes where a file can be fetched from. Index and model documents both go through here, so the
// elements have one order in both.
void Place(std::string* out, const std::string& file, const std::string& http, const std::string& server,
           const std::string& dir, const std::string& user, const std::string& password) {
  Element(out, "file", file);
  Element(out, "http", http);
  Element(out, "ftpsrv", server);
  Element(out, "ftpdir", dir);
  Element(out, "ftpid", user);
  Element(out, "ftppass", password);
}

std::string Header(const std::vector<std::string>& models) {
  std::string out = "<header><version>1.0</version>";
  for (const std::string& m : models) Element(&out, "model", m);
  return out + "</header>";
}

const char* kFooter = "<footer><eof>end of file</eof></footer>";

}  // namespace

// The key serves twice, as text in the header and as the tag around the model's place. As a tag it
// is not escaped, so it must be an XML name: "Quorvel_P7410" works, "Quorvel P7410" would give a
// document that does not parse.
std::string IndexDocument(const std::vector<DescribedModel>& models) {
  std::vector<std::string> keys;
  for (const DescribedModel& m : models) keys.push_back(m.key);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updater>" + Header(keys) + "<body>";
  for (const DescribedModel& m : models) {
    out += "<" + m.key + ">";
    Place(&out, m.file, m.http, m.ftpServer, m.ftpDir, m.ftpUser, m.ftpPassword);
    out += "</" + m.key + ">";
  }
  return out + "</body>" + kFooter + "</updater>\n";
}

// The kind is the tag of each module and decides which version fields are written. The size is
// written even when it is 0, whereas an empty hash is left out.
std::string ModelDocument(const std::string& model, const std::vector<DescribedModule>& modules) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updater>" + Header({model}) + "<body>";
  for (const DescribedModule& m : modules) {
    out += "<" + m.kind + ">";
    Place(&out, m.file, m.http, m.ftpServer, m.ftpDir, m.ftpUser, m.ftpPassword);
    if (m.kind == "drv") {
      Element(&out, "drvname", m.driverName);
      Element(&out, "ver32", m.ver32);
      Element(&out, "ver64", m.ver64);
      Element(&out, "lang", m.language);
    } else if (m.kind == "fw") {
      Element(&out, "essver", m.essver);
      Element(&out, "mcuver", m.mcuver);
    }
    // One element per version, so a list of two versions repeats its element name twice.
    for (const auto& [name, value] : m.lists) Element(&out, name.c_str(), value);
    Element(&out, "size", std::to_string(m.size));
    Element(&out, "sha256", m.sha256);
    out += "</" + m.kind + ">";
  }
  return out + "</body>" + kFooter + "</updater>\n";
}

namespace {

// Splits "name=value" fields and hands each to `take`, which answers whether
// it knows the name.
template <class Take>
void TakeFields(const std::vector<std::string>& fields, Take take) {
  std::vector<std::string> seen;
  for (const std::string& field : fields) {
    const size_t eq = field.find('=');
    if (eq == std::string::npos || eq == 0) Fail("a field is name=value: " + field);
    const std::string name = field.substr(0, eq);
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) Fail("a field given twice: " + name);
    seen.push_back(name);
    if (!take(name, field.substr(eq + 1))) Fail("no field " + name);
  }
}

bool TakePlace(const std::string& name, const std::string& value, std::string* http, std::string* server,
               std::string* dir, std::string* user, std::string* password) {
  // The two arrays are matched by position, so a new field needs an entry at the same place in
  // both.
  std::string* const places[] = {http, server, dir, user, password};
  const char* const names[] = {"http", "ftpsrv", "ftpdir", "ftpid", "ftppass"};
  for (size_t i = 0; i < std::size(names); ++i)
    if (name == names[i]) {
      *places[i] = value;
      return true;
    }
  return false;
}

}  // namespace

DescribedModule DescribeModule(const std::string& kind, const fs::path& package,
                               const std::vector<std::string>& fields) {
  if (kind != "drv" && kind != "fw") Fail("a module is drv or fw: " + kind);
  DescribedModule m;
  m.kind = kind;
  // Name, size and hash come from one reading of the package, so they describe the same bytes.
  // There is no "file" field for a module, as the name is the package's own.
  const std::string bytes = ReadFile(package);
  m.file = package.filename().string();
  m.size = bytes.size();
  m.sha256 = Sha256Hex(bytes);
  const bool driver = kind == "drv";
  TakeFields(fields, [&](const std::string& name, const std::string& value) {
    if (TakePlace(name, value, &m.http, &m.ftpServer, &m.ftpDir, &m.ftpUser, &m.ftpPassword)) return true;
    struct Named {
      const char* name;
      std::string* value;
    };
    // A null target marks a field of the other kind. It is skipped below, so "drvname" for
    // firmware ends in the same "no field" error as an unknown name.
    const Named own[] = {{"drvname", driver ? &m.driverName : nullptr}, {"ver32", driver ? &m.ver32 : nullptr},
                         {"ver64", driver ? &m.ver64 : nullptr},        {"lang", driver ? &m.language : nullptr},
                         {"essver", driver ? nullptr : &m.essver},      {"mcuver", driver ? nullptr : &m.mcuver}};
    for (const Named& n : own)
      if (n.value && name == n.name) {
        *n.value = value;
        return true;
      }
    static const char* const kDriverLists[] = {"update32", "update64", "ex32", "ex64"};
    static const char* const kFirmwareLists[] = {"update_ess", "ex_ess", "update_mcu", "ex_mcu"};
    // Both arrays must hold the same number of names: only then do they have one type, which this
    // choice needs to stay an array that can be looped over.
    for (const char* list : driver ? kDriverLists : kFirmwareLists)
      if (name == list) {
        // A list holds many versions: "update64=6.7.2.0,6.7.2.1".
        size_t start = 0;
        for (;;) {
          const size_t comma = value.find(',', start);
          m.lists.emplace_back(name, value.substr(start, comma - start));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        return true;
      }
    return false;
  });
  return m;
}

DescribedModel DescribeModel(const std::string& key, const std::vector<std::string>& fields) {
  DescribedModel m;
  m.key = key;
  TakeFields(fields, [&](const std::string& name, const std::string& value) {
    // Unlike a module, a model has no package to take the name from, so "file" is a field here.
    if (name == "file") {
      m.file = value;
      return true;
    }
    return TakePlace(name, value, &m.http, &m.ftpServer, &m.ftpDir, &m.ftpUser, &m.ftpPassword);
  });
  return m;
}

// QVPKG_SCHEMA_DIR must be defined by the build.
fs::path IndexSchema() { return fs::path(QVPKG_SCHEMA_DIR) / "update-index.xsd"; }
fs::path ModelSchema() { return fs::path(QVPKG_SCHEMA_DIR) / "update-model.xsd"; }

namespace {

// libxml2's messages of one validation, one line each.
void CollectError(void* into, xmlErrorPtr e) {
  if (!into || !e || !e->message) return;
  auto* text = static_cast<std::string*>(into);
  *text += (e->file ? std::string(e->file) : std::string("description")) + ":" + std::to_string(e->line) + ": " +
           e->message;
  if (text->empty() || text->back() != '\n') *text += '\n';
}

}  // namespace

// A schema or document that cannot be parsed gives false with a message; an exception means
// libxml2 could not make its own contexts. `error` may be null; otherwise it is overwritten when
// the call returns, on success too.
bool ValidateDescription(const std::string& document, const fs::path& schema, std::string* error) {
  // Declared before the contexts that keep its address, so it is destroyed after them.
  std::string messages;
  // Neither the schema nor the document may fetch anything.
  Owned<xmlSchemaParserCtxt, xmlSchemaFreeParserCtxt> parser{xmlSchemaNewParserCtxt(schema.c_str())};
  if (!parser.p) Fail("no schema parser");
  xmlSchemaSetParserStructuredErrors(parser.p, CollectError, &messages);
  Owned<xmlSchema, xmlSchemaFree> parsed{xmlSchemaParse(parser.p)};
  if (!parsed.p) {
    if (error) *error = messages.empty() ? "the schema " + schema.string() + " cannot be read" : messages;
    return false;
  }
  // The name given here is the one that messages carry. Printing is switched off, so a parse error
  // is fetched from xmlGetLastError instead.
  Owned<xmlDoc, xmlFreeDoc> doc{xmlReadMemory(document.data(), static_cast<int>(document.size()), "description.xml",
                                              nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)};
  if (!doc.p) {
    const xmlError* e = xmlGetLastError();
    if (error) *error = std::string("the description is no XML document") + (e && e->message ? ": " + std::string(e->message) : "");
    return false;
  }
  Owned<xmlSchemaValidCtxt, xmlSchemaFreeValidCtxt> validator{xmlSchemaNewValidCtxt(parsed.p)};
  if (!validator.p) Fail("no schema validator");
  xmlSchemaSetValidStructuredErrors(validator.p, CollectError, &messages);
  const int result = xmlSchemaValidateDoc(validator.p, doc.p);
  if (error) *error = messages;
  // Zero means valid; a positive result is a fault in the document and a negative one an internal
  // error, and both refuse it.
  return result == 0;
}

// The scrambling with this table undoes itself, so the updater's unscrambler also scrambles, and a
// second call gives the text back.
std::string ScrambleDescription(const std::string& document) {
  std::vector<uint8_t> s = qvupd::UnscrambleBuffer(document.data(), document.size(), qvupd::kDataFileTable);
  return std::string(s.begin(), s.end());
}

std::string ScrambleValue(const std::string& text, int kind) {
  std::vector<uint8_t> s = qvupd::UnscrambleBuffer(text.data(), text.size(), kind);
  return std::string(s.begin(), s.end());
}

// Gives 64 lower-case digits, high half of each byte first: 0xAF becomes "af". Empty input has a
// hash as well and is no error.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

}  // namespace qvpkg
