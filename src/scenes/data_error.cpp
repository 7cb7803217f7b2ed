/*
 * Joins the problems found in data files into readable text: DataError::text builds one line, and
 * DataProblems::text puts such lines in the order they were added, with a line break between them
 * and none at the end.
 */
#include "scenes/data_error.h"

namespace nitro::scenes {

std::string DataError::text() const {
    std::string s = file;
    if (!where.empty()) s += ": " + where;
    s += ": " + message;
    return s;
}

void DataProblems::add(std::string file, std::string where, std::string message) {
    list_.push_back({std::move(file), std::move(where), std::move(message)});
}

void DataProblems::append(const DataProblems& other) {
    list_.insert(list_.end(), other.list_.begin(), other.list_.end());
}

std::string DataProblems::text() const {
    std::string s;
    for (const DataError& e : list_) {
        if (!s.empty()) s += '\n';
        s += e.text();
    }
    return s;
}

}  // namespace nitro::scenes
