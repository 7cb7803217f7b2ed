// The cars (data/cars.json): what the garage shows and sells, how each looks,
// and the physics tuning that makes it drive, mapped one to one onto the
// vehicle package's nr::VehicleTuning (same field names).
//
//   { "cars": [ {
//       "name": "Falcon GT", "price": 0,
//       "body": { "style": "coupe", "roofM": 1.3, ... },            // look/car_body.h: the style's
//                                                                    // proportions, any of them
//                                                                    overridden
//       "bars": { "speed": 0.55, "braking": 0.5, "nitro": 0.4 },     // garage bars, 0..1
//       "colors": { "body": "#d8262e", "wheels": "#202020", "smoke": "#e0e0e0" },
//       "motor": { "kind": "combustion", "minPitch": 0.6, "maxPitch": 2.2,
//                  "maxBoost": 1, "boostBurnRate": 0.01 },
//       "strength": 5,                                               // hits it survives
//       "tuning": { "massKg": 1250, "maxTorqueNm": 430, "topSpeedMs": 60, ... },
//       "engine": { "cylinders": 8, "idleRpm": 700, "redlineRpm": 6200, "tone": 0.1 }
//   } ] }
//
// "engine" is how the engine sounds (the physics' rpm is the tuning's): its
// cylinders, idle and red-line rpm, and a tone from 0 (a low rumble) to 1 (a
// high rasp). The three numbers are required when "engine" is given; tone
// defaults to 0.5.
//
// The garage lists the cars in file order, and the opponents are drawn from the
// same list (a car index means the same car in both), never the player's car.
#pragma once

#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "look/car_body.h"
#include "scenes/data_error.h"
#include "vehicle_physics/vehicle_tuning.h"

namespace nitro::scenes {

// Garage bars, 0..1 each.
struct CarBars {
    float speed = 0.5f;
    float braking = 0.5f;
    float nitro = 0.5f;
};

struct CarColors {
    glm::vec4 body{0.8f, 0.1f, 0.1f, 1.f};
    glm::vec4 wheels{0.12f, 0.12f, 0.12f, 1.f};
    glm::vec4 smoke{0.9f, 0.9f, 0.9f, 1.f};
};

enum class MotorKind { Combustion, Hover };

// The game's motor on the car's engine part.
struct MotorData {
    MotorKind kind = MotorKind::Combustion;
    bool ignition = true;
    float minPitch = 0.6f;  // engine sound pitch at idle
    float maxPitch = 2.2f;  // at the top of the rev range
    bool canBoost = true;
    float maxBoost = 1.f;         // boost reserve capacity
    float boostBurnRate = 0.01f;  // per physics step of 0.01 s, times 0.05
};

// How the car's engine sounds.
struct EngineSoundData {
    int cylinders = 4;          // 1..16
    float idleRpm = 850.f;      // rpm, 300..3000
    float redlineRpm = 7000.f;  // rpm, 2000..20000, at least twice idleRpm
    float tone = 0.5f;          // 0 a low rumble .. 1 a high rasp
};

struct CarData {
    std::string name;
    int price = 0;            // coins, 0..10000000
    look::CarBodyShape body;  // the drawn body's style and proportions
    CarBars bars;
    CarColors colors;
    MotorData motor;
    int strength = 5;  // impacts the car survives, 1..100
    nr::VehicleTuning tuning;
    EngineSoundData engine;
};

struct CarsData {
    std::string file;
    std::vector<CarData> cars;  // garage order; also the opponent pool
    // Cars an opponent may get when the player drives car `playerCar`: every
    // other car of the pool.
    int usableOpponentCars() const { return cars.empty() ? 0 : int(cars.size()) - 1; }
};

std::optional<CarsData> parseCars(std::string_view text, const std::string& shownName,
                                  DataProblems& problems);
std::optional<CarsData> loadCarsFile(const std::string& path, const std::string& shownName,
                                     DataProblems& problems);

}  // namespace nitro::scenes
