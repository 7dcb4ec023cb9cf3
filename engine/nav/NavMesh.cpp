// placeholder until the nav mesh lands
namespace engine {}
