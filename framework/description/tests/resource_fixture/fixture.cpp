// A resource library holds nothing but its resources.
