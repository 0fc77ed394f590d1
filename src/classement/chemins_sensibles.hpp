// The secret-bearing path rules, on one path text. Pure: nothing is read.
#pragma once

#include <string>
#include <string_view>

/// The bare program name of a command word: lower case, after the last
/// '/' or '\', without ".exe".
std::string normaliser_separateurs(std::string_view mot);
/// The same of a word already in lower case.
std::string normaliser_separateurs_minuscule(std::string minuscule);
/// Key folders, key and certificate files, credential and .env files.
bool est_chemin_sensible(std::string_view chemin);
