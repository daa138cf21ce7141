# SPDX-License-Identifier: MIT
# The host's own x86-64 build, with every test and program run under
# qemu-x86_64 (Debian's qemu-user) as a CPU without AVX2: Sandy Bridge has AVX
# but not AVX2, so the library must choose its SSE2 kernels there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Without the two features that qemu cannot give, which it would warn of.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64 -cpu SandyBridge,-x2apic,-tsc-deadline)
