// transmit.h - handing jobs over from the job list, and the fax view.
#pragma once

#include "rtlib/rtlib.h"

void TransmitJobs(Int16 mode);  // 0 all jobs of the list, else the job in JobBuffer
void ViewFax();
