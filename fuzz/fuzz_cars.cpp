// The cars file: any bytes are either the garage's cars or a list of
// problems, never a fault.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "scenes/car_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nitro::scenes::DataProblems problems;
    auto cars = nitro::scenes::parseCars(text, "cars.json", problems);
    if (cars.has_value() != problems.ok()) std::abort();
    if (!cars) {
        for (const auto& p : problems.list())
            if (p.message.empty()) std::abort();
        (void)problems.text();
        return 0;
    }
    if (cars->cars.empty()) std::abort();  // the garage needs a car to start with
    (void)cars->usableOpponentCars();
    return 0;
}
