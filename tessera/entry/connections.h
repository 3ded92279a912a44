// The seams where a lower folder of the graphics layer calls a higher one.
#pragma once

namespace tessera {
// Fills every seam; at start-up, before the first window event or frame.
void connect_layers();
}  // namespace tessera
