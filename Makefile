# The two commands of the README:
#   make run   installs what is missing, builds, makes the sample data and starts the game (ARGS passed on)
#   make test  installs what is missing, builds with the sanitizers and runs every test
# JOBS bounds both the compiler jobs and the tests that run at once.
BUILD     ?= build
TEST_BUILD ?= build-test
JOBS      ?= $(shell nproc)
ARGS      ?=

.PHONY: run test build deps clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The game lives in its own folder with the sample data beside it, so the
# program's folder (its data folder) holds nothing of the build.
# Only the game, the sample-data generator and the stand-in race server are
# built for it, not the tests.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target skarvo make_sample_data race_test_server
	$(BUILD)/make_sample_data $(BUILD)/game/
	$(BUILD)/game/skarvo $(ARGS)

$(TEST_BUILD)/build.ninja: | deps
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSKARVO_SANITIZE=ON

# The test build builds its release-speed half (the sample data generator
# and the long races) with a build of its own, which takes its job count
# from the environment.
test: deps $(TEST_BUILD)/build.ninja
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --build $(TEST_BUILD) -j $(JOBS)
	scripts/run-tests $(TEST_BUILD) $(JOBS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
