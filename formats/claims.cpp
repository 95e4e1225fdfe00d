// claims.cpp - the claim commands: operation digit, the name padded to 8,
// and "1" after the claims of the job store and of a keyed file.
#include "formats/claims.h"

#include <utility>

namespace {

// Builds the command texts for LockRequest and pairs each take with its release. TakeClaim and
// ReleaseClaim are the bare pair, which their caller must balance; a Claim runs the same pair and
// keeps in held_ whether a release is still owed. Of a request's three results the first alone is
// passed on, and for a take nonzero means granted.
Long Request(const Text& command) {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest(command, r1, r2, r3);
  return r1;
}

// Each take digit has its release digit in ReleaseCommand: 3 and 4, 5 and 6, 7 and 8, 9 and 0.
Text TakeCommand(ClaimedFile file, const Text& name) {
  const Text padded = PadText(name, 8);
  switch (file) {
    case ClaimedFile::Envelope: return "5" + padded;
    case ClaimedFile::Store: return "7" + padded + "1";
    case ClaimedFile::KeyedFile: return "3" + padded + "1";
    case ClaimedFile::WorkFile: return "9" + padded;
  }
  return "";
}

Text ReleaseCommand(ClaimedFile file, const Text& name) {
  const Text padded = PadText(name, 8);
  switch (file) {
    case ClaimedFile::Envelope: return "6" + padded;
    case ClaimedFile::Store: return "8" + padded;
    case ClaimedFile::KeyedFile: return "4" + padded;
    case ClaimedFile::WorkFile: return "0" + padded;
  }
  return "";
}

}  // namespace

bool TakeClaim(ClaimedFile file, const Text& name) { return Request(TakeCommand(file, name)) != 0; }

void ReleaseClaim(ClaimedFile file, const Text& name) { Request(ReleaseCommand(file, name)); }

void CloseClaimedFile(const Text& name, Int16 fileNumber) {
  Request("2" + PadText(name, 8) + " " + FileNumberText(fileNumber));
}

Claim::Claim(ClaimedFile file, const Text& name) : file_(file), name_(name), held_(TakeClaim(file, name)) {}

Claim::Claim(Claim&& other) noexcept
    : file_(other.file_), name_(std::move(other.name_)), held_(std::exchange(other.held_, false)) {}

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    // Must come first: the release command is built from the file_ and name_ overwritten next.
    Release();
    file_ = other.file_;
    name_ = std::move(other.name_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void Claim::Release() {
  if (!held_) return;
  held_ = false;
  ReleaseClaim(file_, name_);
}
