// What every DVD read does on the guest side: the copy into guest RAM and the completion callback.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Stores the bytes one at a time through the guest stores, then one DMA write notice for the range.
void CopyToGuestAsDma(uint32_t dst, const std::vector<uint8_t>& bytes, uint64_t byteCount);
// Runs the guest callback with r3 (and r4 when given) set, as the other host-run callbacks run: on a scratch copy
// of the current context (its frames below the live ones, also inside an alarm, retrace or completion handler),
// with rescheduling disabled. 0 or an address with no registered function is skipped. Runs nested, before the
// replacement returns to the guest.
void CallGuestCallback(uint32_t callback, uint32_t r3, std::optional<uint32_t> r4);
