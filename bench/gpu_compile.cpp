// qor_gpu_compile: builds graphics pipelines from SPIR-V on Mesa's radv
// without an AMD GPU (RADV_FORCE_FAMILY names the chip) and prints the
// compiler's statistics per shader stage, for bench/gpu_cost_table.py.
//
// Usage: qor_gpu_compile --family NAME LIST
// LIST: one program a line, tab-separated:
//   name  vertex.spv  fragment.spv  samplers  outputs  attributes
// samplers: how many combined image samplers, at bindings 1..n of set 0 (the
//   default uniform block is binding 0); outputs: one letter per colour
//   output, f float, u unsigned, i signed; attributes: vertex inputs as
//   components per location, comma-separated, or "-".
// Prints per stage: "STAT<tab>name<tab>stage<tab>statistic=value..." and
// "FAIL<tab>name<tab>why" for a program that did not build.
// Exit 3 when there is no radv device (no Vulkan loader, no radv, or radv
// without the family), after saying so.
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Serves as both the Vulkan application name and the prefix of every message written to stderr.
constexpr const char* kProgram = "qor_gpu_compile";

// One usable line of the list. outputs keeps the raw letters, one colour attachment each, and
// attributes keeps the raw comma text or "-"; BuildOne parses both.
struct Entry {
  std::string name, vertex, fragment, outputs, attributes;
  int samplers = 0;
};

// Reads the whole file as raw bytes and copies them into 32-bit words in host byte order. It
// returns an empty vector when the file cannot be opened, is empty, or has a length that is not a
// multiple of four. For example, a 20-byte file gives 5 words and a 21-byte file gives none.
// BuildOne reports any empty result as "cannot read".
std::vector<uint32_t> ReadWords(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() % 4 != 0) return {};
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

// Parses the list one line at a time. A line with fewer than six tab-separated fields is dropped
// without a message, and text after a sixth tab is ignored. A non-numeric sampler count reads as 0
// through atoi.
std::vector<Entry> ReadList(const char* path) {
  std::vector<Entry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry e;
    std::string samplers;
    if (!std::getline(fields, e.name, '\t') || !std::getline(fields, e.vertex, '\t') ||
        !std::getline(fields, e.fragment, '\t') || !std::getline(fields, samplers, '\t') ||
        !std::getline(fields, e.outputs, '\t') || !std::getline(fields, e.attributes, '\t')) {
      // A malformed line is skipped rather than failing the run; main only complains when no line
      // at all survives.
      continue;
    }
    e.samplers = std::atoi(samplers.c_str());
    // Keeps the sampler bindings within 1..64 and the colour outputs at eight or fewer. A line
    // outside these bounds is dropped.
    if (e.samplers < 0 || e.samplers > 64 || e.outputs.size() > 8) continue;
    entries.push_back(e);
  }
  return entries;
}

// Everything one device owns; destroyed in reverse order.
struct Device {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  PFN_vkGetPipelineExecutablePropertiesKHR executables = nullptr;
  PFN_vkGetPipelineExecutableStatisticsKHR statistics = nullptr;
  // Destroys the device before the instance it came from. The physical device is only a handle
  // owned by the instance, so it needs no call. Because null handles are skipped, a MakeDevice
  // that fails partway still cleans up whatever it made.
  ~Device() {
    if (device != VK_NULL_HANDLE) vkDestroyDevice(device, nullptr);
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
  }
};

// Creates an instance, takes the first physical device whose driver ID is radv, and prints a
// DEVICE line for it. It then creates a logical device with pipeline executable properties enabled
// and fetches the two query functions. On any failure it writes the reason to *why and returns
// false, leaving the partial handles for ~Device.
bool MakeDevice(Device& d, std::string* why) {
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = kProgram;
  app.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ici.pApplicationInfo = &app;
  if (vkCreateInstance(&ici, nullptr, &d.instance) != VK_SUCCESS) {
    *why = "no Vulkan instance (no loader or no driver)";
    return false;
  }
  // Standard two-call enumeration: the first call gets the count and the second fills the array,
  // skipped when there are no devices.
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(d.instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  if (count > 0) vkEnumeratePhysicalDevices(d.instance, &count, devices.data());
  for (VkPhysicalDevice p : devices) {
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props.pNext = &driver;
    vkGetPhysicalDeviceProperties2(p, &props);
    // Only the driver ID decides; any other Vulkan driver on the machine is passed over.
    if (driver.driverID == VK_DRIVER_ID_MESA_RADV) {
      d.physical = p;
      std::printf("DEVICE\t%s\t%s\n", props.properties.deviceName, driver.driverInfo);
      break;
    }
  }
  if (d.physical == VK_NULL_HANDLE) {
    *why = "no radv device among " + std::to_string(count) + " Vulkan device(s)";
    return false;
  }
  const char* extension = VK_KHR_PIPELINE_EXECUTABLE_PROPERTIES_EXTENSION_NAME;
  VkPhysicalDevicePipelineExecutablePropertiesFeaturesKHR feature{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PIPELINE_EXECUTABLE_PROPERTIES_FEATURES_KHR};
  feature.pipelineExecutableInfo = VK_TRUE;
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  // A device must ask for at least one queue. One from family 0 is enough, since nothing in this
  // tool submits work.
  queue.queueFamilyIndex = 0;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // The feature struct turns on pipelineExecutableInfo; without it the statistics queries are not
  // allowed on this device.
  dci.pNext = &feature;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &queue;
  dci.enabledExtensionCount = 1;
  dci.ppEnabledExtensionNames = &extension;
  if (vkCreateDevice(d.physical, &dci, nullptr, &d.device) != VK_SUCCESS) {
    *why = "radv would not create a device with pipeline executable statistics";
    return false;
  }
  // Extension functions are fetched through vkGetDeviceProcAddr because the loader does not export
  // them as plain symbols.
  d.executables = reinterpret_cast<PFN_vkGetPipelineExecutablePropertiesKHR>(
      vkGetDeviceProcAddr(d.device, "vkGetPipelineExecutablePropertiesKHR"));
  d.statistics = reinterpret_cast<PFN_vkGetPipelineExecutableStatisticsKHR>(
      vkGetDeviceProcAddr(d.device, "vkGetPipelineExecutableStatisticsKHR"));
  if (d.executables == nullptr || d.statistics == nullptr) {
    *why = "radv does not offer pipeline executable statistics";
    return false;
  }
  return true;
}

// Maps an output letter to an attachment format whose base type matches the shader output. Any
// letter other than u or i, f included, gives 16-bit float RGBA.
VkFormat OutputFormat(char kind) {
  switch (kind) {
    case 'u': return VK_FORMAT_R32G32B32A32_UINT;
    case 'i': return VK_FORMAT_R32G32B32A32_SINT;
    default: return VK_FORMAT_R16G16B16A16_SFLOAT;
  }
}

// A count of 1 to 3 gives that many 32-bit floats; 4 or more gives four. The caller only passes
// positive counts.
VkFormat AttributeFormat(int components) {
  switch (components) {
    case 1: return VK_FORMAT_R32_SFLOAT;
    case 2: return VK_FORMAT_R32G32_SFLOAT;
    case 3: return VK_FORMAT_R32G32B32_SFLOAT;
    default: return VK_FORMAT_R32G32B32A32_SFLOAT;
  }
}

// Prints the union member that s.format selects; the float member is the default case. For
// example, an INT64 of -3 prints "-3" and a float of 0.5 prints "0.5". 64 bytes holds any 64-bit
// integer in decimal.
std::string StatisticValue(const VkPipelineExecutableStatisticKHR& s) {
  char text[64];
  switch (s.format) {
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_BOOL32_KHR: return s.value.b32 ? "1" : "0";
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_INT64_KHR:
      std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(s.value.i64));
      return text;
    case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_UINT64_KHR:
      std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(s.value.u64));
      return text;
    default:
      std::snprintf(text, sizeof(text), "%g", s.value.f64);
      return text;
  }
}

// Holds the Vulkan objects of one pipeline build and destroys them.
struct Build {
  // Borrowed from Device; Build never destroys it, so a Build must not outlive its Device.
  VkDevice device;
  VkShaderModule modules[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkRenderPass pass = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  explicit Build(VkDevice d) : device(d) {}
  // Releases objects in the reverse order of creation and skips null handles. This lets BuildOne
  // return early at any step without leaking.
  ~Build() {
    if (pipeline != VK_NULL_HANDLE) vkDestroyPipeline(device, pipeline, nullptr);
    if (pass != VK_NULL_HANDLE) vkDestroyRenderPass(device, pass, nullptr);
    if (layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, layout, nullptr);
    if (setLayout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    for (VkShaderModule m : modules) {
      if (m != VK_NULL_HANDLE) vkDestroyShaderModule(device, m, nullptr);
    }
  }
};

// Builds one pipeline from an entry, in order: both shader modules, a set layout matching the
// sampler count, the pipeline layout, and a render pass with one attachment per output letter.
// Then come the vertex input and the pipeline itself, created with statistics capture. It prints
// one STAT line per executable the driver reports. The first failing step sets *why and returns
// false, and Build destroys whatever exists.
bool BuildOne(const Device& d, const Entry& e, std::string* why) {
  Build b(d.device);
  // Index 0 is the vertex stage and 1 the fragment stage; the stage array below relies on the same
  // order.
  const std::string paths[2] = {e.vertex, e.fragment};
  for (int s = 0; s < 2; ++s) {
    const std::vector<uint32_t> words = ReadWords(paths[s]);
    if (words.empty()) {
      *why = "cannot read " + paths[s];
      return false;
    }
    VkShaderModuleCreateInfo mci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // codeSize is counted in bytes, so four per word.
    mci.codeSize = words.size() * 4;
    mci.pCode = words.data();
    if (vkCreateShaderModule(d.device, &mci, nullptr, &b.modules[s]) != VK_SUCCESS) {
      *why = "shader module refused: " + paths[s];
      return false;
    }
  }

  // Binding 0 is the default uniform block for every graphics stage, and each sampler copies it
  // with a new number and type. For example, samplers = 2 gives bindings 0 (uniform buffer), 1 and
  // 2 (combined image samplers).
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  VkDescriptorSetLayoutBinding block{};
  block.binding = 0;
  block.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  block.descriptorCount = 1;
  block.stageFlags = VK_SHADER_STAGE_ALL_GRAPHICS;
  bindings.push_back(block);
  for (int i = 0; i < e.samplers; ++i) {
    VkDescriptorSetLayoutBinding s = block;
    s.binding = static_cast<uint32_t>(i + 1);
    s.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bindings.push_back(s);
  }
  VkDescriptorSetLayoutCreateInfo dl{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  dl.bindingCount = static_cast<uint32_t>(bindings.size());
  dl.pBindings = bindings.data();
  VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pl.setLayoutCount = 1;
  // pSetLayouts points at b.setLayout before that handle exists. This works because || evaluates
  // the set layout creation first, so the pipeline layout call reads the filled-in handle.
  pl.pSetLayouts = &b.setLayout;
  if (vkCreateDescriptorSetLayout(d.device, &dl, nullptr, &b.setLayout) != VK_SUCCESS ||
      vkCreatePipelineLayout(d.device, &pl, nullptr, &b.layout) != VK_SUCCESS) {
    *why = "pipeline layout refused";
    return false;
  }

  // One colour attachment per fragment output, in location order.
  std::vector<VkAttachmentDescription> attachments;
  std::vector<VkAttachmentReference> references;
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  for (size_t i = 0; i < e.outputs.size(); ++i) {
    VkAttachmentDescription a{};
    a.format = OutputFormat(e.outputs[i]);
    a.samples = VK_SAMPLE_COUNT_1_BIT;
    // Load/store ops and layouts only need to be valid, since the pipeline is compiled for its
    // statistics and never drawn with.
    a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    a.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    a.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments.push_back(a);
    references.push_back({static_cast<uint32_t>(i), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    VkPipelineColorBlendAttachmentState blend{};
    // Blending stays disabled because the struct is zero-initialised; all four channels are
    // written.
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    blends.push_back(blend);
  }
  VkSubpassDescription sub{};
  sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  // An empty outputs field gives a subpass with no colour attachments, which is still a valid
  // render pass.
  sub.colorAttachmentCount = static_cast<uint32_t>(references.size());
  sub.pColorAttachments = references.data();
  VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  rp.attachmentCount = static_cast<uint32_t>(attachments.size());
  rp.pAttachments = attachments.data();
  rp.subpassCount = 1;
  rp.pSubpasses = &sub;
  if (vkCreateRenderPass(d.device, &rp, nullptr, &b.pass) != VK_SUCCESS) {
    *why = "render pass refused";
    return false;
  }

  // Vertex inputs: one buffer binding per location.
  std::vector<VkVertexInputBindingDescription> vbind;
  std::vector<VkVertexInputAttributeDescription> vattr;
  // Each comma item is one location, bound to a buffer of the same number. For example, "2,0,4"
  // gives location 0 with two floats at stride 8, skips location 1, and gives location 2 with four
  // floats at stride 16. The counter advances on skipped items so that later locations keep their
  // numbers.
  if (e.attributes != "-") {
    std::istringstream list(e.attributes);
    std::string item;
    uint32_t location = 0;
    while (std::getline(list, item, ',')) {
      const int components = std::atoi(item.c_str());
      if (components > 0) {
        vbind.push_back({location, static_cast<uint32_t>(components) * 4, VK_VERTEX_INPUT_RATE_VERTEX});
        vattr.push_back({location, location, AttributeFormat(components), 0});
      }
      ++location;
    }
  }
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vi.vertexBindingDescriptionCount = static_cast<uint32_t>(vbind.size());
  vi.pVertexBindingDescriptions = vbind.data();
  vi.vertexAttributeDescriptionCount = static_cast<uint32_t>(vattr.size());
  vi.pVertexAttributeDescriptions = vattr.data();
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  // Viewport and scissor are dynamic, so no rectangles are needed at creation, but their counts
  // must still be 1.
  const VkDynamicState dynamic[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  ds.dynamicStateCount = 2;
  ds.pDynamicStates = dynamic;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = static_cast<uint32_t>(blends.size());
  cb.pAttachments = blends.data();
  VkPipelineShaderStageCreateInfo stages[2] = {};
  for (int s = 0; s < 2; ++s) {
    stages[s].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[s].stage = s == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[s].module = b.modules[s];
    stages[s].pName = "main";
  }
  VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  // Without this flag the driver need not keep statistics, and the executable queries below would
  // have nothing to report.
  gp.flags = VK_PIPELINE_CREATE_CAPTURE_STATISTICS_BIT_KHR;
  gp.stageCount = 2;
  gp.pStages = stages;
  gp.pVertexInputState = &vi;
  gp.pInputAssemblyState = &ia;
  gp.pViewportState = &vp;
  gp.pRasterizationState = &rs;
  gp.pMultisampleState = &ms;
  gp.pColorBlendState = &cb;
  gp.pDynamicState = &ds;
  gp.layout = b.layout;
  gp.renderPass = b.pass;
  if (vkCreateGraphicsPipelines(d.device, VK_NULL_HANDLE, 1, &gp, nullptr, &b.pipeline) != VK_SUCCESS) {
    *why = "pipeline refused";
    return false;
  }

  VkPipelineInfoKHR info{VK_STRUCTURE_TYPE_PIPELINE_INFO_KHR};
  info.pipeline = b.pipeline;
  uint32_t count = 0;
  // Two-call queries. Each output struct must carry its sType before the filling call, which is
  // why the vectors are built from the prepared blank and empty templates.
  d.executables(d.device, &info, &count, nullptr);
  VkPipelineExecutablePropertiesKHR blank{};
  blank.sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_PROPERTIES_KHR;
  std::vector<VkPipelineExecutablePropertiesKHR> executables(count, blank);
  if (count > 0) d.executables(d.device, &info, &count, executables.data());
  for (uint32_t x = 0; x < count; ++x) {
    VkPipelineExecutableInfoKHR which{VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_INFO_KHR};
    which.pipeline = b.pipeline;
    which.executableIndex = x;
    uint32_t n = 0;
    d.statistics(d.device, &which, &n, nullptr);
    VkPipelineExecutableStatisticKHR empty{};
    empty.sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_STATISTIC_KHR;
    std::vector<VkPipelineExecutableStatisticKHR> stats(n, empty);
    if (n > 0) d.statistics(d.device, &which, &n, stats.data());
    // The line is the program name, the executable's reported name, its subgroup size, then every
    // statistic as name=value, all tab-separated.
    std::string line = "STAT\t" + e.name + "\t" + executables[x].name + "\tsubgroup=" +
                       std::to_string(executables[x].subgroupSize);
    for (const VkPipelineExecutableStatisticKHR& s : stats) line += std::string("\t") + s.name + "=" + StatisticValue(s);
    std::printf("%s\n", line.c_str());
  }
  return true;
}

}  // namespace

// Exit codes: 1 for bad arguments or a list with no usable line, 3 with a NODEVICE line when no
// device can be made, 2 when any program failed, and 0 otherwise. The list is read before Vulkan
// is touched, so an empty list never creates an instance.
int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--family") != 0) {
    std::fprintf(stderr, "usage: %s --family NAME LIST\n", kProgram);
    return 1;
  }
  // radv reads the family when the instance enumerates its devices.
  setenv("RADV_FORCE_FAMILY", argv[2], 1);
  const std::vector<Entry> entries = ReadList(argv[3]);
  if (entries.empty()) {
    std::fprintf(stderr, "%s: no programs listed in %s\n", kProgram, argv[3]);
    return 1;
  }
  Device d;
  std::string why;
  if (!MakeDevice(d, &why)) {
    std::printf("NODEVICE\t%s\t%s\n", argv[2], why.c_str());
    return 3;
  }
  int failed = 0;
  for (const Entry& e : entries) {
    // why is reused across entries; each failure overwrites it before it is printed.
    if (!BuildOne(d, e, &why)) {
      std::printf("FAIL\t%s\t%s\n", e.name.c_str(), why.c_str());
      ++failed;
    }
    // Flushing after each entry means the lines already printed reach the output even if a later
    // pipeline build ends the process.
    std::fflush(stdout);
  }
  // Failed builds do not stop the run; their FAIL lines are already printed, and the exit status
  // only says that at least one happened.
  return failed == 0 ? 0 : 2;
}
