// The stand-in for DPAPI: AES-256-GCM under a random per-user key kept in a file only the user
// can read. Like DPAPI, the protected form differs on every call, a changed byte fails to
// unprotect, and another user's (another key's) data cannot be read.
#include <fcntl.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "platform/disk.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace orvel::platform {
namespace {

constexpr char kMagic[4] = {'O', 'C', 'P', '1'};
constexpr std::size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;

const Error& failure() {
  static const Error e("Windows credential protection failed");
  return e;
}

std::string keyPath() {
  std::string base;
  if (auto xdg = getEnv("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    base = *xdg;
  } else {
    // Like DPAPI, the key belongs to the account, not to the environment: the account's home
    // from the user database, whatever HOME says.
    const passwd* pw = ::getpwuid(::getuid());
    base = pw && pw->pw_dir && *pw->pw_dir ? paths::join(pw->pw_dir, ".local/share") : "/nonexistent";
  }
  return paths::join(base, "orvel-connect-standin/user.key");
}

// Reads the user's key, creating it on first use. Two processes creating it at once both end
// up with the one that was linked into place first.
Result<std::string> userKey() {
  Disk& disk = systemDisk();
  const std::string path = keyPath();
  if (auto key = disk.readFile(path, kKeyLen + 1); key && key->size() == kKeyLen) return *key;
  if (Status s = disk.createDirectories(paths::parent(path)); !s) return failure();
  unsigned char fresh[kKeyLen];
  if (RAND_bytes(fresh, sizeof fresh) != 1) return failure();
  auto number = randomNumber();
  if (!number) return failure();
  const std::string tmp = path + ".new-" + std::to_string(*number);
  {
    auto file = disk.createExclusive(tmp);
    if (!file) return failure();
    Status s = (*file)->write(std::string_view(reinterpret_cast<char*>(fresh), sizeof fresh));
    if (s) s = (*file)->flush();
    Status c = (*file)->close();
    if (!s || !c) {
      ::unlink(tmp.c_str());
      return failure();
    }
  }
  ::link(tmp.c_str(), path.c_str());  // fails harmlessly when another process won the race
  ::unlink(tmp.c_str());
  auto key = disk.readFile(path, kKeyLen + 1);
  if (!key || key->size() != kKeyLen) return failure();
  return *key;
}

std::string associatedData() { return std::string(kMagic, 4) + std::to_string(::getuid()); }

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// What both directions start from: the user's key, the associated data and a fresh cipher context.
struct Cipher {
  std::string key;
  std::string aad;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx;

  const unsigned char* k() const { return reinterpret_cast<const unsigned char*>(key.data()); }
};

Result<Cipher> cipherFor(std::string_view bytes) {
  if (bytes.empty()) return Error("empty token");
  auto key = userKey();
  if (!key) return failure();
  Cipher c{std::move(*key), associatedData(), std::unique_ptr<EVP_CIPHER_CTX, CtxFree>(EVP_CIPHER_CTX_new())};
  if (!c.ctx) return failure();
  return c;
}

}  // namespace

Result<std::string> seal(std::string_view plain) {
  auto c = cipherFor(plain);
  if (!c) return c.error();
  int len = 0;
  unsigned char nonce[kNonceLen];
  if (RAND_bytes(nonce, sizeof nonce) != 1) return failure();
  std::string out(kMagic, 4);
  out.append(reinterpret_cast<char*>(nonce), kNonceLen);
  out.resize(4 + kNonceLen + kTagLen + plain.size());
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + 4 + kNonceLen + kTagLen;
  if (EVP_EncryptInit_ex(c->ctx.get(), EVP_aes_256_gcm(), nullptr, c->k(), nonce) != 1 ||
      EVP_EncryptUpdate(c->ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(c->aad.data()),
                        static_cast<int>(c->aad.size())) != 1 ||
      EVP_EncryptUpdate(c->ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c->ctx.get(), cipher + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c->ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen,
                          reinterpret_cast<unsigned char*>(out.data()) + 4 + kNonceLen) != 1) {
    return failure();
  }
  return out;
}

Result<std::string> unseal(std::string_view sealed) {
  auto c = cipherFor(sealed);
  if (!c) return c.error();
  int len = 0;
  if (sealed.size() < 4 + kNonceLen + kTagLen || sealed.substr(0, 4) != std::string_view(kMagic, 4)) {
    return failure();
  }
  const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
  const std::size_t n = sealed.size() - 4 - kNonceLen - kTagLen;
  std::string out(n, '\0');
  unsigned char tag[kTagLen];
  std::copy(in + 4 + kNonceLen, in + 4 + kNonceLen + kTagLen, tag);
  auto* plain = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_DecryptInit_ex(c->ctx.get(), EVP_aes_256_gcm(), nullptr, c->k(), in + 4) != 1 ||
      EVP_DecryptUpdate(c->ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(c->aad.data()),
                        static_cast<int>(c->aad.size())) != 1 ||
      EVP_DecryptUpdate(c->ctx.get(), plain, &len, in + 4 + kNonceLen + kTagLen, static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c->ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag) != 1 ||
      EVP_DecryptFinal_ex(c->ctx.get(), plain + len, &len) != 1) {
    return failure();
  }
  return out;
}

}  // namespace orvel::platform
