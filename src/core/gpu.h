// Reserved for the graphics processor.
#pragma once
