// Our plugins: shared libraries of ours beside the program, loaded on first use so that what
// they pull in (libcurl, Qt Multimedia and their libraries) stays off the start.
#pragma once

namespace corvid {

// The address of `entry` in the plugin `fileName` (e.g. "corvid-fetch.so") in the running
// program's folder, loaded by absolute path; nullptr when it is missing or cannot be loaded.
// A plugin stays loaded until the program ends.
void* PluginEntry(const char* fileName, const char* entry);

} // namespace corvid
