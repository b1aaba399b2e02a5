#pragma once
// The USB vendor and product of a device id text ("...vid_f1a0&pid_0220..."):
// the 4 characters behind "vid_" (else "ven_") and "pid_" (else "dev_"),
// searched case-sensitively, with a to z upper-cased. False when a prefix is
// missing or fewer than 4 characters follow it.
#include <string>

bool VendorAndProduct(const std::u16string& deviceIdText, std::u16string& vendor, std::u16string& product);
