// Hands the factory and the display creator the classes of the basic,
// paper/output and graphics tabs' controls, the poster and booklet dialog
// and the paper navigator. RegisterFeatureControlClasses calls it.
#pragma once

namespace Kzpf {

void RegisterPageFeatureClasses();

}  // namespace Kzpf
