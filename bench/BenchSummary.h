// BenchSummary: lets a benchmark file print derived figures (ratios, growth) once all runs are
// done, from the times the benchmark main collected.
#pragma once

#include <functional>
#include <map>
#include <string>

// Real time per iteration in microseconds (the median when repeated), by benchmark name
// (e.g. "BM_Frame/60").
using BenchTimes = std::map<std::string, double>;

// Registers a function that prints a summary after the runs; returns true (for static init).
bool RegisterBenchSummary(std::function<void(const BenchTimes&)> summary);
