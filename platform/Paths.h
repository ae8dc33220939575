#pragma once
// Folders of the program on this machine. Each is taken from its own
// environment variable when set, else from the XDG base folders.

#include <string>

namespace platform {

// The settings database: $DROSNA_REGISTRY, else
// $XDG_CONFIG_HOME/drosna/registry.db (~/.config when XDG_CONFIG_HOME is unset).
std::string RegistryFilePath();

// The folder for files the program writes for itself (event log, saved
// configurations, the defaults file, coefficient files): $DROSNA_HOME, else
// $XDG_DATA_HOME/drosna (~/.local/share when XDG_DATA_HOME is unset).
// Not created here; writers create it when they first need it.
std::string DataFolder();

// The file name inside the data folder ("drosna.reg" -> ".../drosna/drosna.reg").
std::string DataFile(const std::string &name);

} // namespace platform
