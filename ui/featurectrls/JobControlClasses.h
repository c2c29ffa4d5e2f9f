// Hands the factory and the display creator the classes of the header and
// footer, special pages, device option, address, zoom and density
// controls. RegisterFeatureControlClasses calls it.
#pragma once

namespace Kzpf {

void RegisterJobControlClasses();

}  // namespace Kzpf
