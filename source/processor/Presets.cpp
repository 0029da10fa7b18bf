#include "Presets.h"

// Row 0 equals the parameter defaults. Every value lies on its parameter's step.
const std::array<Preset, 10> presets { {
    { "Standard",                   0, 1, 250.0f, 400.0f, 1200.0f, 500.0f,  80.0f, 40.0f, 30.0f,  0.0f },
    { "Sanftes Aufblühen",          0, 1, 250.0f, 700.0f, 2500.0f, 800.0f,  70.0f, 25.0f, 35.0f,  0.0f },
    { "Sofort da",                  0, 1, 250.0f,  80.0f,  300.0f, 300.0f,  90.0f, 50.0f, 20.0f,  0.0f },
    { "Grundton",                   1, 1, 250.0f, 400.0f, 1000.0f, 500.0f,  80.0f, 35.0f, 30.0f,  0.0f },
    { "Oktave",                     2, 1, 250.0f, 400.0f, 1000.0f, 500.0f,  80.0f, 40.0f, 30.0f,  0.0f },
    { "Duodezime (Quinte darüber)", 3, 1, 250.0f, 400.0f, 1000.0f, 500.0f,  75.0f, 40.0f, 30.0f,  0.0f },
    { "Kippt in den Oberton",       1, 1, 250.0f, 300.0f,  800.0f, 500.0f,  85.0f, 45.0f, 40.0f, 80.0f },
    { "Wilde Bühne",                0, 1, 300.0f, 200.0f,  500.0f, 300.0f, 110.0f, 70.0f, 70.0f, 60.0f },
    { "Folgt dem Ton",              0, 0, 250.0f, 300.0f,  800.0f, 400.0f,  70.0f, 40.0f, 25.0f,  0.0f },
    { "Hauch im Hintergrund",       0, 0, 400.0f, 500.0f, 1500.0f, 600.0f,  40.0f, 20.0f, 20.0f,  0.0f },
} };
