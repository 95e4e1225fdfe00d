// recovery.h - the job store a killed station left behind.
#pragma once

// With the store's claim held and a store file found under its path: the
// store's sent marks, edited fax numbers and deletions are brought into
// ENVELOP.FAX by the write-back's rules, the file is deleted, and the
// operator is told whether they could be taken over.
void TakeOverAbandonedStore();
