#pragma once
// The skeleton's group composition runs in AVX where the processor has it, else in SSE2; both
// give the same bits. Tests switch between them to compare each with the scalar form.

namespace xskel {

bool HaveAvx();
// Allows AVX (where present) or not; returns the previous setting.
bool UseAvx(bool on);

}  // namespace xskel
