// The mix worker as the rest of the runtime sees it: its join, its stop at a console reset and its switch.
#pragma once

namespace AxDspHle {
// Creates the AX state if needed, then waits for a list in flight and writes its staged aux uploads back.
void JoinMixWorker();
// The console reset: stops and joins the worker; a later list starts a new one.
void ShutdownMixWorker();
// The [audio] mix_worker switch; off leaves a running worker idle and later lists run inline.
void SetMixWorkerEnabled(bool enabled);
}  // namespace AxDspHle
