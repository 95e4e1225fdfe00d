// recovery.h - the job store a killed station left behind.
#pragma once

// With the store's claim held and a store file found under its path: the
// store's sent marks, edited fax numbers and deletions are brought into
// ENVELOP.FAX by the write-back's rules and the operator is told whether
// they could be taken over.  true when the file is gone then (taken over,
// nothing to take over, or a store the file no longer matches) and a new
// store may take its place; false when the write-back could not be made:
// the file is kept as it is, for a later intake to take over.
bool TakeOverAbandonedStore();
