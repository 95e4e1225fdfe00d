// claims.h - the claims of the files stations share, and the closing of a
// claimed file's number, in the command form of the library's LockRequest,
// made here and nowhere else.  A Claim holds what it was granted until its
// Release or its end, whichever comes first, so that no way out of its
// owner leaves the claim standing; claims that outlive one function are
// taken and released with TakeClaim and ReleaseClaim.
#pragma once

#include "rtlib/rtlib.h"

enum class ClaimedFile {
  Envelope,   // the envelope file: waits while another station holds it
  Store,      // the job store: refused at once while another station holds it
  KeyedFile,  // a data file of the suite: waits
  WorkFile,   // a work file of the temporary directory: waits
};

// True when the claim was granted.  A name is padded to 8.
bool TakeClaim(ClaimedFile file, const Text& name);
void ReleaseClaim(ClaimedFile file, const Text& name);
// Closes the file number the claimed file is open under.
void CloseClaimedFile(const Text& name, Int16 fileNumber);

class Claim {
 public:
  Claim() = default;
  Claim(ClaimedFile file, const Text& name);
  ~Claim() { Release(); }
  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  bool Held() const { return held_; }
  // Lets go of a held claim now; nothing when none is held.
  void Release();

 private:
  ClaimedFile file_ = ClaimedFile::Envelope;
  Text name_;
  bool held_ = false;
};
