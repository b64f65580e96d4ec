// An in-memory Windows machine behind the platform seam, for the host tests.
// It keeps files under Windows naming rules (drive letters, backslashes,
// case ignored), carries out the effects the installer relies on for its
// three kinds of command line, and records every event in order.
#pragma once

#include <map>
#include <string>
#include <vector>

// Thrown by end_process so that a test gets control back.
struct ProcessEnded {
    int status;
};

struct FakePlatform {
    // The machine.
    std::string current_folder = "C:\\";
    std::map<std::string, std::string> files;  // canonical path -> content
    std::map<std::string, std::string> aliases;  // spelling prefix -> what it names, e.g. Z: -> C:
    std::map<std::string, std::vector<std::string>> archives;  // archive file name -> its files
    std::map<std::string, int> failing_commands;  // command line -> exit status; no effect
    std::map<std::string, std::string> environment;
    std::string system_folder = "C:\\WINDOWS\\SYSTEM";
    bool system_folder_fails = false;
    bool folder_identity_fails = false;  // same_folder cannot tell, as when a folder cannot be opened

    // The record: "print: ..." (consecutive texts joined), "run: ...",
    // "delete: ...", "cd: ...", "key", "set: NAME=VALUE", "exit: N", and
    // "asks: ..." where the interpreter's copy would stop on a question.
    std::vector<std::string> events;

    void add_file(const std::string& path, const std::string& content = "");
    bool has_file(const std::string& path) const;
    std::string content(const std::string& path) const;
    // Upper-cased, absolute, backslashes only, aliases resolved.
    std::string canonical(const std::string& path) const;
};

extern FakePlatform fake;

// A new machine and a new installer state.
void reset_fake();
