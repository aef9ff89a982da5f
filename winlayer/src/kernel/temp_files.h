// The layer's own side of the temporary files: the files that GetTempFileNameA made are
// remembered, so that a process ended by a signal can remove the ones still there.
#ifndef WINLAYER_KERNEL_TEMP_FILES_H
#define WINLAYER_KERNEL_TEMP_FILES_H

namespace winlayer {

// Unlinks every file that GetTempFileNameA made and that is still at its name as the same file
// (same device and inode): a file the program has removed, or that is now another file, is left
// alone. For a handler of a signal that ends the process: async-signal-safe, no allocation.
// From then on GetTempFileNameA makes no more files, since the process is ending.
void RemoveMadeTempFiles();

}  // namespace winlayer

#endif  // WINLAYER_KERNEL_TEMP_FILES_H
