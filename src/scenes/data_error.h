// Problems found in the game's data files (levels, cars, game texts). Each
// names the file, the place in it (a JSON pointer such as
// "/opponents/2/minSpeed", or the byte, line and column of a syntax error)
// and what is wrong, so whoever edits the data can go straight to it.
#pragma once

#include <string>
#include <vector>

namespace nitro::scenes {

struct DataError {
    std::string file;     // as given to the loader ("data/levels/01.json")
    std::string where;    // JSON pointer, or "byte 312 (line 14, column 7)"; empty: the whole file
    std::string message;  // what is wrong and, where it helps, what would be right

    // "FILE: WHERE: MESSAGE" (WHERE left out when empty).
    std::string text() const;
};

class DataProblems {
  public:
    void add(std::string file, std::string where, std::string message);
    void append(const DataProblems& other);
    bool ok() const { return list_.empty(); }
    std::size_t size() const { return list_.size(); }
    const std::vector<DataError>& list() const { return list_; }
    // One problem a line.
    std::string text() const;

  private:
    std::vector<DataError> list_;
};

}  // namespace nitro::scenes
