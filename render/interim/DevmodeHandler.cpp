/*
 * Produces and checks the private devmode block that travels with a print job's settings. Default,
 * convert and merge requests all end in WriteBlock, which fills the caller's output buffer. An
 * incoming block is kept only if its header matches; otherwise a default replaces it.
 */
#include "DevmodeHandler.h"

#include <cstring>

namespace Kzpf {
namespace {

PrivateDevmodeBlock DefaultBlock() {
  PrivateDevmodeBlock block{};
  // These three fields must agree with the test in IsCurrentPrivateBlock, or defaults would be
  // rejected when read back; the rest stays zero.
  block.dwSize = sizeof(PrivateDevmodeBlock);
  block.dwSignature = kPrivateDevmodeSignature;
  block.dwVersion = kPrivateDevmodeVersion;
  return block;
}

}  // namespace

bool IsCurrentPrivateBlock(const void* block, DWORD size) {
  // A larger buffer passes, but dwSize must match exactly.
  if (block == nullptr || size < sizeof(PrivateDevmodeBlock)) return false;
  PrivateDevmodeBlock header;
  std::memcpy(&header, block, sizeof(header));
  return header.dwSize == sizeof(PrivateDevmodeBlock) && header.dwSignature == kPrivateDevmodeSignature &&
         header.dwVersion == kPrivateDevmodeVersion;
}

DWORD CDevmodeHandler::GetSize(const OEMDMPARAM*) { return sizeof(PrivateDevmodeBlock); }

HRESULT CDevmodeHandler::WriteBlock(OEMDMPARAM* param, const PrivateDevmodeBlock& block) {
  if (param == nullptr || param->pOEMDMOut == nullptr) return E_FAIL;
  // Checked before the copy, so a short buffer is left untouched.
  if (param->cbBufSize < sizeof(block)) return E_OUTOFMEMORY;
  std::memcpy(param->pOEMDMOut, &block, sizeof(block));
  return S_OK;
}

HRESULT CDevmodeHandler::CopyDefault(OEMDMPARAM* param, bool) {
  // Fails until BuildDefault has succeeded on this object; cached_ is only a flag, and the block
  // is built anew.
  if (!cached_) return E_FAIL;
  return WriteBlock(param, DefaultBlock());
}

HRESULT CDevmodeHandler::BuildDefault(OEMDMPARAM* param, IDeviceModelMgr*) {
  const HRESULT hr = WriteBlock(param, DefaultBlock());
  if (SUCCEEDED(hr)) cached_ = true;
  return hr;
}

HRESULT CDevmodeHandler::Convert(OEMDMPARAM* param) {
  if (param == nullptr) return E_FAIL;
  if (IsCurrentPrivateBlock(param->pOEMDMIn, sizeof(PrivateDevmodeBlock))) {
    PrivateDevmodeBlock in;
    std::memcpy(&in, param->pOEMDMIn, sizeof(in));
    return WriteBlock(param, in);
  }
  // No fields are carried over from a mismatched block.
  return WriteBlock(param, DefaultBlock());
}

HRESULT CDevmodeHandler::Merge(OEMDMPARAM* param) { return Convert(param); }
HRESULT CDevmodeHandler::ApplyDmeCustomization(OEMDMPARAM*) { return S_OK; }
bool CDevmodeHandler::ApplyDriverCustomization(DEVMODEW*, PrivateDevmodeBlock*, IPrintCoreHelper*) { return true; }

}  // namespace Kzpf
