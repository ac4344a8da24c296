#pragma once
// Hardware detection and automatic configuration.
