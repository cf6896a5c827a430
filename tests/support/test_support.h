// Helpers the test programs share: scratch folders and whole-file access.
#pragma once
#include <string>

// A fresh, empty folder for one test, below SKARVO_TEST_TMP (or /tmp).
std::string make_test_folder(const std::string& name);
std::string read_whole_file(const std::string& path);   // empty when missing
void        write_whole_file(const std::string& path, const std::string& bytes);   // makes the folders
